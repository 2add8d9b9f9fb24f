"""Readers and writers.

Near-field measurement files: measurement (read_measurements,
read_measurement, write_measurement, NearFieldMeasurement) over scan_text
(lines, header, separators, samples, trailers), sample_block (a plain block
of samples parsed in one go), line_decoding (each line's encoding), header_lines (the keys and how a header line splits into pairs),
column_mapping (what a column's name says), header_values, grid_inference,
row_layout, pair_rows (one scan row of pairs per line, the grid from
start/stop/step lines) and scan_reader (from the text to
one scan per frequency, in steps: scan_state, the reading's shared state;
column_roles, what each column holds; sample_values, the numbers and the
field; scan_geometry, the grid and the scan distance); read_info (what was
stated and inferred), units, reader_options (the readers' command-line
options). A new file format gets its reader here.

Far fields and other outputs: export (far-field CSV and summary JSON),
grasp (.grd and .cut) and complex_csv, each with its reader; aperture (the
propagated field and its CSV).
"""
