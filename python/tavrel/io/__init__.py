"""Readers and writers. Near-field measurement files: measurement
(read_measurements, read_measurement, write_measurement) over scan_text
(lines, header, separators), column_mapping (what each column holds),
header_values, grid_inference, row_layout, scan_reader (from the text to one
scan per frequency, in steps: scan_state, the reading's shared state;
column_roles, what each column holds; sample_values, the numbers and the
field; scan_geometry, the grid and the scan distance), read_info (what was stated and inferred), units and
reader_options (the readers' command-line options). Far fields: export
(CSV and summary JSON), grasp (.grd and .cut), complex_csv; aperture (the
propagated field as CSV). A new file format gets its reader here."""
