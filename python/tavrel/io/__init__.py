"""Readers and writers. Near-field measurement files: measurement
(read_measurements, read_measurement, write_measurement) over scan_text
(lines, header, separators), column_mapping (what each column holds),
header_values, grid_inference, row_layout, scan_reader (from the text to one
scan per frequency), read_info (what was stated and inferred), units and
reader_options (the readers' command-line options). Far fields: export
(CSV and summary JSON), grasp (.grd and .cut), complex_csv; aperture (the
propagated field as CSV). A new file format gets its reader here."""
