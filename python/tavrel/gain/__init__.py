"""Absolute gain from near-field scans whose field is a receiver's reading:
comparison (with a reference antenna of known gain) and insertion (with a
probe of known gain and the thru reading), both from gain_result's
GainResult and peak_level (the far field at the interpolated beam peak);
mismatch (the mismatch factor); gain_table (gains against frequency);
vna_files (reflections and thru readings from Touchstone and CITI files);
measured_gain (every frequency of a scan: transforms and gains);
gain_outputs (gain.json, gain.csv, the console); field_unit (what the unit
of a near field allows)."""
