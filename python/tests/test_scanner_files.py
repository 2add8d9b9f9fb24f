"""Scanner files as they come: every layout, unit, order and spelling the
reader takes, each written from the exact field of one synthetic array, must
give the same far field to the printed digits; and every malformed file one
message naming the file and line, in the user's terms. Nothing may be read
silently wrong: coordinates in metres taken for millimetres, x and y swapped,
a missing sample."""

import numpy as np
import pytest

from tavrel import MeasurementFileError, synth
from tavrel.grid import ScanGrid
from tavrel.io.measurement import (NearFieldMeasurement, read_measurement, read_measurements,
                                write_measurement)
from tavrel.io.scan_reader import ReaderOptions

FREQUENCIES = (9e9, 10e9, 11e9)
FREQUENCY = 10e9
# Non-square, unequal steps: a swap of x and y cannot pass unnoticed.
GRID = ScanGrid(21, 19, 15.0, 16.5, 60.0)
THETA_COUNT, PHI_COUNT = 61, 37


def antenna(frequency):
    """The same 3 x 2 slant-polarised, steered array at every frequency."""
    return synth.planar_array(frequency, 3, 2, spacing=15.0, polarisation=30.0,
                              steer_theta=12.0, steer_phi=30.0)


def exact(frequency=FREQUENCY):
    return antenna(frequency).scan(GRID)


def g(value):
    return "%.12g" % value


def samples(frequency=FREQUENCY, order="x"):
    """(x, y, ex, ey) of every sample in a scan order: x or y fastest,
    'serpentine' (x fastest, every other row reversed), 'y serpentine' (the
    same by columns) or 'shuffled' (no order at all)."""
    ex, ey = exact(frequency)
    arrays = list(GRID.mesh()) + [ex, ey]
    if order.startswith("y"):
        arrays = [a.T for a in arrays]
    if order.endswith("serpentine"):
        arrays = [a.copy() for a in arrays]
        for a in arrays:
            a[1::2] = a[1::2, ::-1]
    flat = [a.ravel() for a in arrays]
    if order == "shuffled":
        permutation = np.random.default_rng(3).permutation(flat[0].size)
        flat = [a[permutation] for a in flat]
    return flat


def db(v):
    return 20 * np.log10(np.abs(v))


def deg(v):
    return np.degrees(np.angle(v))


# File variants --------------------------------------------------------------


def tavrel_text(tmp):
    path = tmp / "scan.txt"
    write_measurement(path, NearFieldMeasurement.from_grid(GRID, *exact(), FREQUENCY))
    return path, None


def tavrel_csv_db_deg(tmp):
    path = tmp / "scan.csv"
    write_measurement(path, NearFieldMeasurement.from_grid(GRID, *exact(), FREQUENCY),
                      amplitude="dB", phase="deg")
    return path, None


def write(tmp, name, lines, newline="\n", bom=False, encoding="utf-8"):
    path = tmp / name
    text = newline.join(lines) + newline
    path.write_bytes((b"\xef\xbb\xbf" if bom else b"") + text.encode(encoding))
    return path


def scanner_names_csv(tmp):
    x, y, ex, ey = samples()
    lines = ["Near-field scan export", "# Frequency: 10 GHz", "# Scan distance: 60 mm",
             "x,y,amp_x_dB,phase_x_deg,amp_y_dB,phase_y_deg,Temperature (C)"]
    lines += [",".join(g(v) for v in row) + ",21.5"
              for row in zip(x, y, db(ex), deg(ex), db(ey), deg(ey))]
    return write(tmp, "export.csv", lines), None


def tab_re_im_z_column(tmp):
    x, y, ex, ey = samples()
    lines = ["Frequency (GHz)\t10", '"X(mm)"\t"Y(mm)"\t"Z(mm)"\tRe(Ex)\tIm(Ex)\tRe(Ey)\tIm(Ey)']
    lines += ["\t".join(g(v) for v in (a, b, GRID.scan_distance, e.real, e.imag, f.real,
                                         f.imag)) for a, b, e, f in zip(x, y, ex, ey)]
    return write(tmp, "scan.tsv", lines), None


def metres_in_names(tmp):
    x, y, ex, ey = samples()
    lines = ["frequency: 10 GHz", "distance: 0.06 m", "X(m) Y(m) |Ex|(V/m) arg(Ex)(rad) "
             "|Ey|(V/m) arg(Ey)(rad)"]
    lines += [" ".join(g(v) for v in (a / 1000, b / 1000, abs(e), np.angle(e), abs(f),
                                       np.angle(f))) for a, b, e, f in zip(x, y, ex, ey)]
    return write(tmp, "metres.txt", lines), None


def inches_in_header(tmp):
    x, y, ex, ey = samples()
    lines = ["frequency = 10e9", "length_unit = inch", "scan_distance = 60 mm",
             "pos_x pos_y Ex_dB Ex_deg Ey_dB Ey_deg"]
    lines += [" ".join(g(v) for v in (a / 25.4, b / 25.4, db(e), deg(e), db(f), deg(f)))
              for a, b, e, f in zip(x, y, ex, ey)]
    return write(tmp, "inches.txt", lines), None


def semicolon_decimal_comma_crlf_bom(tmp):
    x, y, ex, ey = samples()
    lines = ["frequency_hz = 1e10", "scan_distance_mm = 60",
             "x_mm;y_mm;amp_x_dB;phase_x_deg;amp_y_dB;phase_y_deg"]
    lines += [";".join(g(v).replace(".", ",") for v in row)
              for row in zip(x, y, db(ex), deg(ex), db(ey), deg(ey))]
    return write(tmp, "europe.csv", lines, newline="\r\n", bom=True), None


def upper_case_and_spellings(tmp):
    x, y, ex, ey = samples()
    lines = ["FREQUENCY = 10 GHZ", "SCAN_DISTANCE = 60 MM", "AMPLITUDE = db", "PHASE = degrees",
             "X_MM Y_MM AMPLITUDE_X PHASE_X AMPLITUDE_Y PHASE_Y"]
    lines += [" ".join(g(v) for v in row) for row in zip(x, y, db(ex), deg(ex), db(ey), deg(ey))]
    return write(tmp, "SCAN.TXT", lines), None


def ordered(order):
    def variant(tmp):
        x, y, ex, ey = samples(order=order)
        lines = ["# frequency = 10 GHz", "# scan_distance = 60 mm",
                 "x_mm,y_mm,re_x,im_x,re_y,im_y"]
        lines += [",".join(g(v) for v in (a, b, e.real, e.imag, f.real, f.imag))
                  for a, b, e, f in zip(x, y, ex, ey)]
        return write(tmp, "order_%s.csv" % order.replace(" ", "_"), lines), None
    variant.__name__ = "%s_order" % order.replace(" ", "_")
    return variant


def descending_and_y_column_first(tmp):
    x, y, ex, ey = (a[::-1] for a in samples())
    lines = ["frequency = 10 GHz", "scan_distance = 60 mm", "y_mm x_mm phase_y_deg amp_y "
             "phase_x_deg amp_x"]
    lines += [" ".join(g(v) for v in (b, a, deg(f), abs(f), deg(e), abs(e)))
              for a, b, e, f in zip(x, y, ex, ey)]
    return write(tmp, "descending.txt", lines), None


def position_jitter(tmp):
    # Encoder readings up to 9 % of a step off the nodes; the field is the
    # one at the nodes, so the far field must not move at all.
    x, y, ex, ey = samples()
    rng = np.random.default_rng(7)
    x = x + rng.uniform(-0.09, 0.09, x.size) * GRID.step_x
    y = y + rng.uniform(-0.09, 0.09, y.size) * GRID.step_y
    lines = ["# frequency = 10 GHz", "# scan_distance = 60 mm", "x,y,re_x,im_x,re_y,im_y"]
    lines += [",".join(g(v) for v in (a, b, e.real, e.imag, f.real, f.imag))
              for a, b, e, f in zip(x, y, ex, ey)]
    return write(tmp, "jitter.csv", lines), None


def frequency_column(tmp):
    # The unit with every value of the frequency column: 9GHz.
    lines = ["scan_distance = 60 mm", "frequency x_mm y_mm amp_x phase_x_rad amp_y phase_y_rad"]
    for frequency in FREQUENCIES:
        x, y, ex, ey = samples(frequency)
        lines += [" ".join(["%gGHz" % (frequency / 1e9)] + [g(v) for v in (
            a, b, abs(e), np.angle(e), abs(f), np.angle(f))]) for a, b, e, f in zip(x, y, ex, ey)]
    return write(tmp, "sweep.txt", lines), None


def network_analyser_both_components(tmp):
    fields = [samples(f) for f in FREQUENCIES]
    names = ["Point", "X", "Y", "Z"]
    for f in FREQUENCIES:
        names += ["Re(Ex) %g GHz" % (f / 1e9), "Im(Ex) %g GHz" % (f / 1e9),
                  "Re(Ey) %g GHz" % (f / 1e9), "Im(Ey) %g GHz" % (f / 1e9)]
    lines = ["! VNA near-field export", "! Date: 2026-12-23 10:00:00", ", ".join(names)]
    x, y = fields[0][0], fields[0][1]
    for n in range(x.size):
        row = [str(n + 1), g(x[n]), g(y[n]), g(GRID.scan_distance)]
        for _, _, ex, ey in fields:
            row += [g(ex[n].real), g(ex[n].imag), g(ey[n].real), g(ey[n].imag)]
        lines.append(", ".join(row))
    return write(tmp, "vna.csv", lines), None


def row_layout(tmp):
    ex, ey = exact()
    lines = ["frequency = 10 GHz", "scan_distance = 60 mm"]
    for name, values in (("amp_x_dB", db(ex)), ("phase_x_deg", deg(ex)), ("amp_y_dB", db(ey)),
                         ("phase_y_deg", deg(ey))):
        lines.append(name + "\t" + "\t".join(g(v) for v in GRID.x))
        lines += [g(y) + "\t" + "\t".join(g(v) for v in row) for y, row in zip(GRID.y, values)]
    return write(tmp, "rows.txt", lines), None


def row_layout_several_frequencies(tmp):
    lines = ["scan_distance = 60 mm"]
    for frequency in FREQUENCIES:
        ex, ey = exact(frequency)
        for name, values in (("Re(Ex)", ex.real), ("Im(Ex)", ex.imag), ("Re(Ey)", ey.real),
                             ("Im(Ey)", ey.imag)):
            lines.append("%s %g GHz," % (name, frequency / 1e9) + ",".join(g(v) for v in GRID.x))
            lines += [g(y) + "," + ",".join(g(v) for v in row) for y, row in zip(GRID.y, values)]
    return write(tmp, "rows_sweep.csv", lines), None


def utf16_export(tmp):
    # Windows "Unicode text": UTF-16 with its byte-order mark, CRLF.
    path, _ = scanner_names_csv(tmp)
    target = tmp / "unicode.txt"
    target.write_bytes(path.read_text().replace("\n", "\r\n").encode("utf-16"))
    return target, None


def csv_content_in_dat_file(tmp):
    path, _ = scanner_names_csv(tmp)
    target = tmp / "export.dat"
    target.write_bytes(path.read_bytes())
    return target, None


def explicit_columns(tmp):
    x, y, ex, ey = samples()
    lines = ["frequency = 10 GHz", "scan_distance = 60 mm", "c1 c2 c3 c4 c5 c6 c7"]
    lines += [" ".join(g(v) for v in (n, b, a, np.angle(f), abs(f), np.angle(e), abs(e)))
              for n, (a, b, e, f) in enumerate(zip(x, y, ex, ey))]
    return write(tmp, "cryptic.txt", lines), ReaderOptions(
        columns="skip,y,x,phase_y,amp_y,phase_x,amp_x", phase="rad")


BOTH_COMPONENTS = [tavrel_text, tavrel_csv_db_deg, scanner_names_csv, tab_re_im_z_column,
                   metres_in_names, inches_in_header, semicolon_decimal_comma_crlf_bom,
                   upper_case_and_spellings, ordered("x"), ordered("y"), ordered("serpentine"),
                   ordered("y serpentine"), ordered("shuffled"),
                   descending_and_y_column_first, position_jitter, frequency_column,
                   network_analyser_both_components, row_layout, row_layout_several_frequencies,
                   csv_content_in_dat_file, utf16_export, explicit_columns]


def single_component_named(tmp):
    x, y, ex, _ = samples()
    lines = ["# frequency = 10 GHz", "# scan_distance = 60 mm", "x,y,amp_x_dB,phase_x_deg"]
    lines += [",".join(g(v) for v in row) for row in zip(x, y, db(ex), deg(ex))]
    return write(tmp, "copolar.csv", lines), None


def network_analyser_one_component(tmp):
    # Header lines, then Point n, X, Y, Z, Re(f1), Im(f1), ... without names;
    # the probe's orientation is stated on the command line.
    fields = [samples(f) for f in FREQUENCIES]
    lines = ["! Planar scan, probe 0 deg", "! Frequencies: 9 GHz, 10 GHz, 11 GHz",
             "! Points: %d" % fields[0][0].size]
    x, y = fields[0][0], fields[0][1]
    for n in range(x.size):
        row = [str(n + 1), g(x[n]), g(y[n]), g(GRID.scan_distance)]
        for _, _, ex, _ in fields:
            row += [g(ex[n].real), g(ex[n].imag)]
        lines.append(",".join(row))
    return write(tmp, "vna_x.csv", lines), ReaderOptions(component="x")


def network_analyser_labelled(tmp):
    fields = [samples(f) for f in FREQUENCIES]
    lines = ["Polarisation: X"] + ["f%d = %g GHz" % (i + 1, f / 1e9)
                                   for i, f in enumerate(FREQUENCIES)]
    lines.append("\t".join(["Point", "X", "Y", "Z"] + sum(
        (["Re(f%d)" % i, "Im(f%d)" % i] for i in (1, 2, 3)), [])))
    x, y = fields[0][0], fields[0][1]
    for n in range(x.size):
        row = [str(n + 1), g(x[n]), g(y[n]), g(GRID.scan_distance)]
        for _, _, ex, _ in fields:
            row += [g(ex[n].real), g(ex[n].imag)]
        lines.append("\t".join(row))
    return write(tmp, "vna_labels.txt", lines), None


def network_analyser_sweep(tmp):
    # A linear sweep in the header, names without frequencies, repeated.
    fields = [samples(f) for f in FREQUENCIES]
    lines = ["% Start frequency: 9 GHz", "% Stop frequency: 11 GHz", "% Frequency points: 3",
             "% Component: Ex", "Point;X;Y;Z;Re;Im;Re;Im;Re;Im"]
    x, y = fields[0][0], fields[0][1]
    for n in range(x.size):
        row = [str(n + 1), g(x[n]), g(y[n]), g(GRID.scan_distance)]
        for _, _, ex, _ in fields:
            row += [g(ex[n].real), g(ex[n].imag)]
        lines.append(";".join(row).replace(".", ","))
    return write(tmp, "vna_sweep.csv", lines), None


ONE_COMPONENT = [single_component_named, network_analyser_one_component,
                 network_analyser_labelled, network_analyser_sweep]


# Far fields -----------------------------------------------------------------


def printed(far):
    """What `transform` prints of a far field."""
    value, theta, phi = far.peak()
    return "%.2f dBi at theta %.1f, phi %.1f deg; %.2f dBm" % (value, theta, phi,
                                                               far.radiated_power_dbm)


def far_field(measurement):
    from tavrel.transform import transform
    return transform(measurement, "pw", THETA_COUNT, PHI_COUNT).far_field


@pytest.fixture(scope="module")
def references():
    from tavrel._native import native
    try:
        native.load_library("pw")
    except Exception:
        pytest.skip("libtavrel_pw not built")
    ex, ey = exact()
    both = far_field(NearFieldMeasurement.from_grid(GRID, ex, ey, FREQUENCY))
    one = far_field(NearFieldMeasurement.from_grid(GRID, ex, np.zeros_like(ey), FREQUENCY))
    return {"both": both, "x": one}


@pytest.mark.parametrize("variant", BOTH_COMPONENTS + ONE_COMPONENT,
                         ids=lambda v: v.__name__)
def test_every_layout_gives_the_far_field_of_the_exact_scan(tmp_path, references, variant):
    path, options = variant(tmp_path)
    m = read_measurement(path, FREQUENCY, options)
    reference = references["x" if variant in ONE_COMPONENT else "both"]
    assert (m.count_x, m.count_y) == (GRID.count_x, GRID.count_y)
    assert m.missing == ("y" if variant in ONE_COMPONENT else "")
    far = far_field(m)
    assert printed(far) == printed(reference)
    assert np.max(np.abs(far.directivity - reference.directivity)) < 1e-4
    info = m.read_info
    assert "%d x %d samples" % (GRID.count_x, GRID.count_y) in info.line()


def test_a_variant_reads_the_exact_samples_at_every_frequency(tmp_path):
    for variant in (frequency_column, network_analyser_both_components,
                    row_layout_several_frequencies):
        path, options = variant(tmp_path)
        measurements = read_measurements(path, options)
        assert [m.frequency for m in measurements] == pytest.approx(list(FREQUENCIES))
        for m in measurements:
            ex, ey = exact(m.frequency)
            assert np.allclose(m.ex, ex, rtol=1e-9, atol=1e-11 * np.abs(ex).max())
            assert np.allclose(m.ey, ey, rtol=1e-9, atol=1e-11 * np.abs(ey).max())
            assert m.read_info.frequencies == pytest.approx(list(FREQUENCIES))


@pytest.mark.parametrize("variant, expected", [
    (tavrel_text, {"order": "x fastest", "coordinates": "mm (column name)",
                   "phase": "rad (header)", "components": "Ex and Ey"}),
    (scanner_names_csv, {"ignored": "ignored columns: Temperature (C)"}),
    (metres_in_names, {"coordinates": "m (column name)", "amplitude": "linear (column name)"}),
    (inches_in_header, {"coordinates": "inch (header)", "phase": "deg (column name)"}),
    (ordered("y"), {"order": "y fastest"}),
    (ordered("serpentine"), {"order": "x fastest, serpentine"}),
    (ordered("y serpentine"), {"order": "y fastest, serpentine"}),
    (ordered("shuffled"), {"order": "no regular order"}),
    (position_jitter, {"jitter": "jitter 9 % of a step"}),
    (semicolon_decimal_comma_crlf_bom, {"separator": "semicolon", "decimal_comma": True}),
    (network_analyser_one_component, {"components": "Ex only (Ey, the cross-polar part, "
                                                    "unknown: taken as zero)",
                                      "scan_distance": "60 mm (z column)"}),
    (row_layout, {"layout": "one scan row per line"}),
])
def test_what_was_inferred_is_recorded(tmp_path, variant, expected):
    path, options = variant(tmp_path)
    info = read_measurement(path, FREQUENCY, options).read_info
    record = info.as_dict()
    line = info.line()
    for key, value in expected.items():
        if key in ("coordinates", "amplitude", "phase"):
            assert record["units"][key] == value
        elif key in ("jitter", "ignored"):
            assert value in line
        else:
            assert record[key] == value
        if isinstance(value, str) and key != "scan_distance":
            assert value.split(" (")[0] in line


def test_several_frequencies_need_a_choice(tmp_path):
    path, _ = frequency_column(tmp_path)
    with pytest.raises(MeasurementFileError, match=r"holds 3 frequencies \(9 GHz, 10 GHz, "
                                                   r"11 GHz\); choose one"):
        read_measurement(path)
    with pytest.raises(MeasurementFileError, match="holds no scan at 12 GHz"):
        read_measurement(path, 12e9)


# Malformed files ------------------------------------------------------------


def sample_lines(x=None, y=None, ex=None, ey=None):
    sx, sy, sex, sey = samples()
    x, y = (sx if x is None else x), (sy if y is None else y)
    ex, ey = (sex if ex is None else ex), (sey if ey is None else ey)
    return [",".join(g(v) for v in row) for row in zip(x, y, db(ex), deg(ex), db(ey), deg(ey))]


HEAD = ["# frequency = 10 GHz", "# scan_distance = 60 mm",
        "x,y,amp_x_dB,phase_x_deg,amp_y_dB,phase_y_deg"]
FIRST = len(HEAD) + 1  # line of the first sample


def with_sample(index, text):
    lines = sample_lines()
    lines[index] = text
    return HEAD + lines


def jittered(index, fraction):
    x, y, _, _ = samples()
    x = x.copy()
    x[index] += fraction * GRID.step_x
    return HEAD + sample_lines(x=x)


def without(index):
    lines = sample_lines()
    return HEAD + lines[:index] + lines[index + 1:]


def metres_unstated():
    x, y, _, _ = samples()
    return HEAD + sample_lines(x=x / 1000, y=y / 1000)


def swapped_against_header():
    x, y, _, _ = samples()
    return ["count_x = 21", "count_y = 19", "frequency = 10 GHz", "scan_distance = 60 mm",
            "x,y,amp_x_dB,phase_x_deg,amp_y_dB,phase_y_deg"] + sample_lines(x=y, y=x)


def missing_column():
    x, y, _, _ = samples()
    keep = np.abs(x - GRID.x[5]) > 1e-9
    return HEAD + [l for l, k in zip(sample_lines(), keep) if k]


def named(names, rows=None):
    return HEAD[:2] + [names] + (rows or sample_lines())


MALFORMED = [
    ("metres read as mm", metres_unstated(), FIRST, "the x positions step by 0.015, read as "
     "millimetres: 0.0005 wavelengths at 10 GHz"),
    ("x and y swapped", swapped_against_header(), 1, "count_x = 21, but the samples lie at 19 "
     "distinct x positions (x and y swapped?)"),
    ("a missing sample", without(100), FIRST + 99, "the scan is not complete: its positions "
     "span a grid of 21 x 19 (x from -150 mm to 150 mm, y from -148.5 mm to 148.5 mm), but 1 "
     "node has no sample: x, y = (90 mm, -82.5 mm)"),
    ("five samples short", HEAD + sample_lines()[:-5], FIRST + 21 * 19 - 6,
     "5 nodes have no sample: x, y = (90 mm, 148.5 mm), (105 mm, 148.5 mm), (120 mm, 148.5 mm)"),
    ("a sample twice", with_sample(3, sample_lines()[2]), FIRST + 3,
     "two samples at the same grid node x = -120 mm, y = -148.5 mm"),
    ("a whole column missing", missing_column(), FIRST + 5, "the x positions are not evenly "
     "spaced: mostly 15 mm apart, but 30 mm between x = -90 mm and -60 mm: a whole column"),
    ("jitter beyond 10 %", jittered(40, 0.15), FIRST + 40, "the sample at x = 137.25 mm, "
     "y = -132 mm lies 15 % of a step from the nearest grid node (x = 135"),
    ("a field short", with_sample(7, "1,2,3,4,5"), FIRST + 7, "expected 6 fields (x y "
     "amp_x_dB phase_x_deg amp_y_dB phase_y_deg), found 5"),
    ("not a number", with_sample(8, "-30,-148.5,n/a,0,1,0"), FIRST + 8,
     "column 3 (amp_x_dB): expected a number, found 'n/a'"),
    ("not finite", with_sample(9, "-15,-148.5,inf,0,1,0"), FIRST + 9,
     "column 3 (amp_x_dB): expected a finite number, found 'inf'"),
    ("dB read as linear", named("x,y,amp_x,phase_x_deg,amp_y,phase_y_deg"),
     FIRST + int(np.argmax(db(samples()[2]) < 0)), "column 3 (amp_x): amplitude -"),
    ("degrees stated as radians", HEAD[:2] + ["# phase = rad", "x,y,amp_x_dB,phase_x,amp_y_dB,"
                                              "phase_y"] + sample_lines(),
     FIRST + 1 + int(np.argmax(np.abs(deg(samples()[2])) > 6.4)),
     "but the phase is taken in radians (header); if it is in degrees, say so"),
    ("no frequency", HEAD[1:] + sample_lines(), 0, "the file states no frequency"),
    ("frequency without unit", ["# frequency = 10"] + HEAD[1:] + sample_lines(), 1,
     "frequency = 10 is 10 Hz (read as Hz): expected a frequency from 1 MHz to 10 THz"),
    ("scan distance in metres unstated", [HEAD[0], "# scan_distance = 0.06", HEAD[2]]
     + sample_lines(), 2, "scan_distance = 0.06, read as millimetres, is 0.002 wavelengths at "
     "10 GHz: no scan distance; state its unit"),
    ("frequency column without unit", ["# scan_distance = 60 mm", "f,x,y,re_x,im_x,re_y,im_y"]
     + ["10," + l for l in sample_lines()], 3, "the frequency column's 10 is 10 Hz (read as "
     "Hz): expected a frequency from 1 MHz to 10 THz, with its unit"),
    ("no scan distance", [HEAD[0], HEAD[2]] + sample_lines(), 0,
     "the file states no scan distance"),
    ("no x column", named("a,y,amp_x_dB,phase_x_deg,amp_y_dB,phase_y_deg"), 3,
     "no column holds the x position; the columns are 'a', 'y'"),
    ("component not named", named("x,y,re,im,re,im"), 3, "do not say which field component "
     "they hold; state it with --component x|y"),
    ("amplitude without phase", named("x,y,amp_x_dB,temperature,amp_y_dB,phase_y_deg"), 3,
     "the columns 'amp_x_dB' need a matching phase column of Ex"),
    ("frequency label unresolved", HEAD[1:2] + ["x,y,Re(Ex f1),Im(Ex f1),Re(Ey f1),Im(Ey f1)"]
     + sample_lines(), 2, "names frequency f1, but the header lists 0 frequencies"),
    ("header line among samples", HEAD + sample_lines()[:5] + ["count_x = 3"]
     + sample_lines()[5:], FIRST + 5, "found the header line 'count_x = 3' among the samples"),
    ("a sample cut short", HEAD + sample_lines()[:-1] + ["-150"], FIRST + 21 * 19 - 1,
     "expected 6 fields (x y amp_x_dB phase_x_deg amp_y_dB phase_y_deg), found 1"),
    ("no samples", HEAD, 0, "no samples: expected lines of numbers after the header"),
]


@pytest.mark.parametrize("name, lines, line, expected", MALFORMED,
                         ids=[case[0] for case in MALFORMED])
def test_malformed_file_gets_one_message_naming_file_and_line(tmp_path, name, lines, line,
                                                              expected):
    path = tmp_path / "scan.csv"
    path.write_text("\n".join(lines) + "\n")
    with pytest.raises(MeasurementFileError) as caught:
        read_measurements(path)
    message = str(caught.value)
    assert caught.value.line == line, message
    assert message.startswith("%s:%d: " % (path, line) if line else "%s: " % path)
    assert expected in message, message


def test_z_column_must_be_planar(tmp_path):
    x, y, ex, ey = samples()
    z = np.full(x.size, 60.0)
    z[30] = 75.0
    lines = HEAD[:1] + ["x,y,z,re_x,im_x,re_y,im_y"] + [
        ",".join(g(v) for v in (a, b, c, e.real, e.imag, f.real, f.imag))
        for a, b, c, e, f in zip(x, y, z, ex, ey)]
    path = write(tmp_path, "z.csv", lines)
    with pytest.raises(MeasurementFileError) as caught:
        read_measurements(path)
    assert caught.value.line == 2 + 31
    assert "z = 75 mm here, but the scan is planar" in str(caught.value)


def test_row_layout_blocks_must_share_the_grid(tmp_path):
    path, _ = row_layout(tmp_path)
    lines = path.read_text().splitlines()
    block = [i for i, l in enumerate(lines) if l.startswith("phase_x_deg")][0]
    lines[block] = lines[block].replace("\t150", "\t165")
    path.write_text("\n".join(lines) + "\n")
    with pytest.raises(MeasurementFileError) as caught:
        read_measurements(path)
    assert caught.value.line == block + 1
    assert "the x positions of block 'phase_x_deg' differ from those of block 'amp_x_dB' " \
           "(line 3)" in str(caught.value)


def test_stated_unit_lifts_the_step_check(tmp_path):
    # The same file as the metres case is read once the unit is stated.
    path = tmp_path / "metres.csv"
    path.write_text("\n".join(metres_unstated()) + "\n")
    m = read_measurement(path, length_unit="m")
    assert (m.step_x, m.step_y) == pytest.approx((GRID.step_x, GRID.step_y))
    assert m.read_info.source["coordinates"] == "option"
    # A stated unit is trusted even when it makes no sense, but not silently.
    path = write(tmp_path, "mm.csv", HEAD + sample_lines())
    line = read_measurement(path, options=ReaderOptions(length_unit="m")).read_info.line()
    assert "the x step is 500 wavelengths at 10 GHz in the stated unit (m)" in line


def test_wrong_options_are_refused_with_the_option():
    from tavrel.io.column_mapping import explicit_columns as parse
    with pytest.raises(ValueError, match="--columns: 'colour' not understood"):
        parse("x,y,colour,phase_x")


def test_an_unusual_step_in_assumed_millimetres_is_refused_unless_confirmed(tmp_path):
    # Inches read as mm give a step of lambda/51 and a scan 0.39 wavelengths
    # wide: no scan of 10 GHz. Confirmed on the command line, the file is
    # read as told, and the reading says what it makes of the step.
    path, _ = inches_in_header(tmp_path)
    path.write_text(path.read_text().replace("length_unit = inch\n", ""))
    with pytest.raises(MeasurementFileError) as caught:
        read_measurement(path)
    assert caught.value.line == 4
    assert ("the x positions span 11.811 mm = 0.394 λ at 10 GHz (the file states no unit): "
            "are they in centimetres or inches? give --units cm|inch (or --units mm to "
            "confirm them)") in str(caught.value)
    line = read_measurement(path, length_unit="mm").read_info.line()
    assert "the x step is 0.0197 wavelengths at 10 GHz in the stated unit (mm)" in line
    assert "coordinates mm (option)" in line
    m = read_measurement(path, length_unit="inch")
    assert m.step_x == pytest.approx(GRID.step_x)


def test_metres_in_a_millimetre_column_are_refused_unless_the_unit_is_confirmed(tmp_path):
    # The column says mm, the values are metres: a scan 0.3 mm wide.
    x, y, ex, ey = samples()
    lines = HEAD[:2] + ["x_mm,y_mm,re_x,im_x,re_y,im_y"] + [
        ",".join(g(v) for v in (a / 1000, b / 1000, e.real, e.imag, f.real, f.imag))
        for a, b, e, f in zip(x, y, ex, ey)]
    path = write(tmp_path, "x_mm_in_metres.csv", lines)
    with pytest.raises(MeasurementFileError) as caught:
        read_measurements(path)
    assert caught.value.line == 3
    assert ("the x positions span 0.3 mm = 0.01 λ at 10 GHz (unit mm from the column name): "
            "are they in metres? give --units m (or --units mm to confirm them)"
            ) in str(caught.value)
    m = read_measurement(path, length_unit="m")
    assert (m.step_x, m.step_y, m.x0) == pytest.approx((GRID.step_x, GRID.step_y, GRID.x[0]))
    assert m.read_info.source["coordinates"] == "option"


def test_positive_db_values_taken_for_linear_ones_are_pointed_out(tmp_path):
    # Levels in dB above 1 V/m (dBuV/m, say) are all positive: nothing
    # refuses them as linear amplitudes, so the reading says what it assumed.
    x, y, ex, ey = samples()
    lines = HEAD[:2] + ["x,y,amp_x,phase_x_deg,amp_y,phase_y_deg"] + [
        ",".join(g(v) for v in row) for row in zip(x, y, db(ex) + 120, deg(ex), db(ey) + 120,
                                                   deg(ey))]
    path = write(tmp_path, "dbuv.csv", lines)
    line = read_measurement(path).read_info.line()
    assert "amplitude linear (assumed)" in line
    assert "the amplitudes of amp_x, assumed linear, span only" in line


def test_unknown_and_misspelt_header_keys_are_kept_not_refused(tmp_path):
    # Once refused; now kept verbatim, counted, and a slip of a known key
    # is asked about in the reading.
    path = write(tmp_path, "keys.csv", ["colour = red", "amplitdue: dB"] + HEAD + sample_lines())
    m = read_measurement(path)
    assert np.allclose(m.ex, exact()[0], rtol=1e-9, atol=1e-11 * np.abs(m.ex).max())
    info = m.read_info
    assert info.metadata == ["colour = red", "amplitdue: dB"]
    assert "header key 'amplitdue' (line 2) not understood, kept as metadata; did you mean " \
           "'amplitude'?" in info.line()
    assert "header key 'colour'" not in info.line()
