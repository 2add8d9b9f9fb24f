"""Campaigns: every scan of every input file at every frequency, transformed
independently. batch (run_batch, the coordination), jobs (the job model and
one transform), inputs (reading the files), runners (serial, local worker
processes, Dask), hand_over (result arrays and a file's further frequencies
through scratch files in memory), progress (the progress bar and stdout
lines), summaries (summary.csv, summary.json, the plots) and store (the
HDF5 campaign store)."""
