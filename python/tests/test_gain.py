"""Gain by comparison and by insertion on an exact range (gain_fixtures):
dipole arrays of exactly known gain, a dipole-pair probe of known gain,
mismatched source, receiver, antennas and probe, three frequencies; and the
files the gains come from: gain tables, Touchstone and CITI files."""

import json
import math

import numpy as np
import pytest

import gain_fixtures as gf
from conftest import METHODS
from tavrel.grid import ScanGrid
from tavrel.cli import main
from tavrel.gain.gain_table import GainTable, gain_table_from_word, read_gain_table
from tavrel.gain.mismatch import mismatch_factor
from tavrel.gain.vna_files import read_network_parameter, reflection_from_word, thru_from_word
from tavrel.gain.measured_gain import GainOptions, measured_gains
from tavrel.errors import MeasurementFileError

skrf = pytest.importorskip("skrf")

TOLERANCE_DB = 0.05


def write_touchstone(path, function, ports=1, frequencies=(8.5e9, 9.5e9, 10.5e9, 11.5e9)):
    """A Touchstone file of `function` at `frequencies` (a two-port file puts it in S21)."""
    f = np.array(frequencies)
    s = np.zeros((len(f), ports, ports), complex)
    s[:, ports - 1, 0] = function(f)
    if ports == 2:
        s[:, 0, 0] = 0.05
        s[:, 0, 1] = function(f)
    network = skrf.Network(frequency=skrf.Frequency.from_f(f, unit="hz"), s=s, z0=50)
    network.write_touchstone(str(path.with_suffix("")))
    return path


def gain_table_file(path, function):
    lines = ["Standard gain horn, calibration of 2026-05-01", "",
             "Frequency (GHz); Gain (dBi); Antenna factor (dB/m)"]
    lines += ["%s; %s; 30,0" % (("%.3f" % (f / 1e9)).replace(".", ","),
                                ("%.9f" % function(f)).replace(".", ","))
              for f in (8e9, 9e9, 10e9, 11e9, 12e9)]
    path.write_text("\n".join(lines + ["end of table"]) + "\n", encoding="cp1252")
    return path


@pytest.fixture(scope="module")
def range_files(tmp_path_factory):
    """Reflections as Touchstone files from 8 to 12 GHz (the scan's frequencies
    among them), the thru as a two-port file, gain tables."""
    folder = tmp_path_factory.mktemp("range")
    files = {name: write_touchstone(folder / ("%s.s1p" % name), getattr(gf, name.upper()),
                                    frequencies=(8e9, 9e9, 10e9, 11e9, 12e9))
             for name in ("source", "receiver", "aut", "reference", "probe")}
    files["thru"] = write_touchstone(folder / "thru.s2p", gf.THRU, ports=2,
                                     frequencies=(8e9, 9e9, 10e9, 11e9, 12e9))
    reference_gain = {f: gf.reference(f).exact_gain_dbi for f in (8e9, 9e9, 10e9, 11e9, 12e9)}
    probe_gain = {f: gf.probe_gain_dbi(f) for f in reference_gain}
    files["reference_gain"] = gain_table_file(folder / "horn.txt", reference_gain.get)
    files["probe_gain"] = gain_table_file(folder / "probe.txt", probe_gain.get)
    return files


def options(files, method, **changes):
    weights = "taper" if method == "pw" else "rectangle"
    settings = dict(
        method=method, probe=gf.probe, weights=weights,
        reference=[gf.reading(gf.reference(f)) for f in gf.FREQUENCIES],
        reference_gain=read_gain_table(files["reference_gain"]),
        thru=thru_from_word(files["thru"]),
        probe_gain=read_gain_table(files["probe_gain"]),
        **{name + "_reflection": reflection_from_word(files[name])
           for name in ("aut", "reference", "probe", "source", "receiver")})
    settings.update(changes)
    return GainOptions(**settings)


@pytest.mark.physics
@pytest.mark.parametrize("method", METHODS)
def test_both_gains_match_the_exact_gain_at_every_frequency(range_files, method):
    scans = [gf.reading(gf.aut(f)) for f in gf.FREQUENCIES]
    results = measured_gains(scans, options(range_files, method))
    assert [r.frequency for r in results] == list(gf.FREQUENCIES)
    for entry in results:
        antenna = gf.aut(entry.frequency)
        gains = {g.method: g for g in entry.gains}
        assert set(gains) == {"comparison", "insertion"}
        loss = 10 * math.log10(1 - abs(gf.AUT(entry.frequency)) ** 2)
        for g in gains.values():
            assert abs(g.gain_dbi - antenna.exact_gain_dbi) < TOLERANCE_DB, g.method
            assert g.realized_gain_dbi - g.gain_dbi == pytest.approx(loss, abs=1e-9)
            assert g.peak_theta_deg < 0.5
        # The mismatch of the range is large enough that leaving it out would show.
        f = gains["insertion"].factors
        assert abs(f["thru_mismatch_db"] - f["aut_mismatch_db"] - f["probe_mismatch_db"]) > 0.3


def test_gain_tables_and_reflections_are_refused_outside_their_frequencies(range_files):
    scans = [gf.reading(gf.aut(10e9), synth_grid_small())]
    narrow = GainTable(np.array([9e9, 9.5e9]), np.array([15.0, 15.5]), "the horn's table")
    with pytest.raises(ValueError, match="outside it and a gain table is not extrapolated"):
        measured_gains(scans, options(range_files, "pw", reference_gain=narrow,
                                      reference=[gf.reading(gf.reference(10e9),
                                                            synth_grid_small())]))
    short = reflection_from_word(write_touchstone(range_files["aut"].parent / "short.s1p",
                                                  gf.AUT, frequencies=(8e9, 9e9)))
    with pytest.raises(ValueError, match="S11 of short.s1p covers 8 to 9 GHz"):
        measured_gains(scans, options(range_files, "pw", aut_reflection=short))
    with pytest.raises(ValueError, match="the reference scan holds no scan at 10 GHz"):
        measured_gains(scans, options(range_files, "pw", reference=[gf.reading(gf.reference(
            9e9), synth_grid_small())]))
    with pytest.raises(ValueError, match="needs the probe's gain"):
        measured_gains(scans, options(range_files, "pw", reference=None, probe_gain=None))


def synth_grid_small():
    return ScanGrid(11, 11, 13.0, 13.0, 60.0)


@pytest.mark.parametrize("source, load, expected", [
    (0.0, 0.0, 1.0),
    (0.0, 0.5j, 0.75),                               # a matched source: 1 - |G|^2
    (0.3 + 0.4j, 0.3 - 0.4j, 1.0),                   # a conjugate match takes it all
    (0.5, -0.5, 0.75 * 0.75 / 1.25 ** 2),
    (0.5, 0.5, 1.0),
])
def test_mismatch_factor(source, load, expected):
    assert mismatch_factor(source, load) == pytest.approx(expected, rel=1e-12)


def test_mismatch_factor_refuses_a_total_reflection():
    with pytest.raises(ValueError, match="passive port"):
        mismatch_factor(0.1, 1.0)


def test_gain_table_interpolates_in_db_and_reads_a_messy_file(tmp_path):
    table = gain_table_from_word(gain_table_file(tmp_path / "t.txt", lambda f: f / 1e9))
    assert table.source == "gain table t.txt"
    assert table.at(9.25e9) == pytest.approx(9.25)
    assert table.at(12e9) == pytest.approx(12.0)
    with pytest.raises(ValueError, match="covers 8 to 12 GHz; 12.5 GHz"):
        table.at(12.5e9)
    assert gain_table_from_word("17.5").at(3e9) == 17.5


@pytest.mark.parametrize("text, message", [
    ("f_hz gain\n9e9 15\n9e9 16\n", "frequency 9e\\+09 given twice"),
    ("freq GHz, gain dBi\n9, 15\n10\n", ":3: expected a frequency and a gain"),
    ("freq GHz, gain dBi\n9, 15\n10, 1O.5\n", ":3: expected numbers"),
    ("a table of nothing\n", "no lines of a frequency and a gain"),
])
def test_gain_table_errors_name_the_line(tmp_path, text, message):
    path = tmp_path / "t.csv"
    path.write_text(text)
    with pytest.raises(MeasurementFileError, match=message):
        read_gain_table(path)


def test_gain_table_without_a_unit_takes_the_values_magnitude(tmp_path):
    path = tmp_path / "t.csv"
    path.write_text("9.0 15\n10.0 16\n")
    table = read_gain_table(path)
    assert table.at(9.5e9) == pytest.approx(15.5) and "gigahertz" in table.source
    path.write_text("9e9 15\n10e9 16\n")
    assert read_gain_table(path).at(9.5e9) == pytest.approx(15.5)


CITI = """!  Exported by a network analyser, 2026-05-01 10:15
CITIFILE A.01.00
NAME CAL_SET
# instrument-specific line
VAR FREQ MAG 3
DATA S[1,1] RI
DATA S[2,1] MAGANGLE
COMMENT port 1 at the probe
SEG_LIST_BEGIN
SEG 9000000000 11000000000 3
SEG_LIST_END
BEGIN
0.1,0.2
0.15,-0.05
-0.2,0.1
END
BEGIN
0.5,30
0.6,45
0.7,90
END
"""


def test_citi_files_give_reflections_and_thru_readings(tmp_path):
    path = tmp_path / "cal.cti"
    path.write_text(CITI)
    gamma = reflection_from_word(path)
    assert gamma.at(9e9) == pytest.approx(0.1 + 0.2j)
    assert gamma.at(9.5e9) == pytest.approx(0.125 + 0.075j)
    thru = thru_from_word(path)
    assert thru.at(11e9) == pytest.approx(0.7j)
    assert thru.at(10e9) == pytest.approx(0.6 * np.exp(1j * math.radians(45)))


@pytest.mark.parametrize("edit, message", [
    (lambda t: t.replace("VAR FREQ MAG 3", "VAR FREQ MAG 4"), "declares 4 frequencies"),
    (lambda t: t.replace("0.6,45\n", ""), "S\\[2,1\\] holds 2 values for 3"),
    (lambda t: t.replace("RI", "XY"), "data format XY"),
    (lambda t: t[:t.rindex("END")], "ends inside a BEGIN ... END block"),
])
def test_citi_errors(tmp_path, edit, message):
    path = tmp_path / "cal.cti"
    path.write_text(edit(CITI))
    with pytest.raises(MeasurementFileError, match=message):
        read_network_parameter(path)


def test_touchstone_files_and_numbers(tmp_path):
    path = write_touchstone(tmp_path / "p.s1p", gf.PROBE)
    text = path.read_text()
    path.write_text("! written by the range software\n! operator: A. N. Other\n" + text)
    gamma = reflection_from_word(path)
    assert gamma.at(9.5e9) == pytest.approx(gf.PROBE(9.5e9))
    two = thru_from_word(write_touchstone(tmp_path / "t.s2p", gf.THRU, ports=2))
    assert two.at(10.5e9) == pytest.approx(gf.THRU(10.5e9))
    assert reflection_from_word("-20").at(1e9) == pytest.approx(0.1)
    assert thru_from_word("-6").at(1e9) == pytest.approx(10 ** (-6 / 20))
    with pytest.raises(ValueError, match="reflects less than all"):
        reflection_from_word("3")
    bad = tmp_path / "bad.s1p"
    bad.write_text("# GHz S RI R 50\n9 0.1\n")
    with pytest.raises(MeasurementFileError, match="bad.s1p"):
        reflection_from_word(bad)
    with pytest.raises(MeasurementFileError, match="no such file"):
        reflection_from_word(tmp_path / "missing.s1p")


def write_sweep(path, scans):
    """One file with a frequency column, as a network-analyser scanner writes it."""
    lines = ["# range export, receiver ratio b2/a1", "field_unit = arbitrary",
             "scan_distance = %g mm" % scans[0].scan_distance,
             "frequency x_mm y_mm re_x im_x re_y im_y"]
    for m in scans:
        gx, gy = np.meshgrid(m.x, m.y)
        for x, y, a, b in zip(gx.ravel(), gy.ravel(), m.ex.ravel(), m.ey.ravel()):
            lines.append("%.9gGHz %.10g %.10g %.12g %.12g %.12g %.12g"
                         % (m.frequency / 1e9, x, y, a.real, a.imag, b.real, b.imag))
    path.write_text("\n".join(lines) + "\n")
    return path


def _conjugated(scan):
    """The scan as a range recording exp(-j omega t) writes it."""
    scan.ex, scan.ey = np.conj(scan.ex), np.conj(scan.ey)
    return scan


# Recorded as exp(-j omega t), both scans give the same gains without a word
# on the command line: the convention is decided for each scan.
@pytest.mark.parametrize("recorded", [lambda scan: scan, _conjugated], ids=["+jwt", "-jwt"])
def test_gain_command(range_files, tmp_path, capsys, recorded):
    grid = gf.GRID
    aut = write_sweep(tmp_path / "aut.txt", [recorded(gf.reading(gf.aut(f), grid))
                                             for f in gf.FREQUENCIES])
    reference = write_sweep(tmp_path / "ref.txt", [recorded(gf.reading(gf.reference(f), grid))
                                                   for f in gf.FREQUENCIES])
    probe_files = []
    for f in gf.FREQUENCIES:
        path = tmp_path / ("probe_%g.csv" % (f / 1e9))
        gf.write_probe_file(path, f)
        probe_files.append(str(path))
    out = tmp_path / "out"
    args = ["gain", str(aut), "--out", str(out), "--quiet", "--probe", *probe_files,
            "--reference", str(reference), "--reference-gain", str(range_files["reference_gain"]),
            "--thru", str(range_files["thru"])]
    for name in ("aut", "reference", "probe", "source", "receiver"):
        args += ["--%s-reflection" % name, str(range_files[name])]
    assert main(args) == 0
    printed = capsys.readouterr().out
    assert "comparison gain at 10 GHz" in printed and "phase centre: xz-plane" in printed
    summary = json.loads((out / "gain.json").read_text())
    assert summary["field_unit"] == "receiver reading"
    for item in summary["frequencies"]:
        exact = gf.aut(item["frequency_hz"]).exact_gain_dbi
        for g in item["gains"]:
            assert abs(g["gain_dbi"] - exact) < TOLERANCE_DB
            assert "factors_db" in g and g["formula"]
            assert g["sources"]["reference_gain"] == "gain table horn.txt"
        assert item["beam_pointing"]["peak_theta_deg"] < 0.5
        assert abs(item["phase_centre"]["3d"]["x_mm"]) < 1.0
    rows = (out / "gain.csv").read_text().splitlines()
    assert len(rows) == 1 + 2 * len(gf.FREQUENCIES) and "probe_gain_dbi" in rows[0]
    # A user's mistake: a gain table that does not reach the scan's frequencies.
    table = tmp_path / "short.txt"
    table.write_text("GHz dBi\n9 15\n10 16\n")
    args[args.index("--reference-gain") + 1] = str(table)
    assert main(args) == 1
    err = capsys.readouterr().err
    assert "tavrel: error: gain table short.txt covers 9 to 10 GHz; 11 GHz" in err
    assert "Traceback" not in err


@pytest.mark.parametrize("probe_correction", [True, False])
def test_transform_takes_the_gain_options(range_files, tmp_path, capsys, probe_correction):
    """One frequency through `tavrel transform`. Without --probe the data are
    taken as the ideal probe's; over the AUT's narrow spectrum this dipole
    pair is close to it, so both gains hold without the correction too."""
    frequency = 10e9
    aut = write_sweep(tmp_path / "aut.txt", [gf.reading(gf.aut(frequency))])
    reference = write_sweep(tmp_path / "ref.txt", [gf.reading(gf.reference(frequency))])
    out = tmp_path / "out"
    args = ["transform", str(aut), "--out", str(out), "--quiet", "--theta-count", "81",
            "--phi-count", "91", "--reference", str(reference),
            "--reference-gain", str(range_files["reference_gain"]),
            "--thru", str(range_files["thru"]), "--probe-gain", str(range_files["probe_gain"])]
    if probe_correction:
        probe_file = gf.write_probe_file(tmp_path / "probe.csv", frequency)
        args += ["--probe", str(probe_file), "--weights", "taper"]
    for name in ("aut", "reference", "probe", "source", "receiver"):
        args += ["--%s-reflection" % name, str(range_files[name])]
    assert main(args) == 0
    assert "comparison gain at 10 GHz" in capsys.readouterr().out
    summary = json.loads((out / "summary.json").read_text())
    gains = {g["method"]: g["gain_dbi"] for g in summary["gain"]}
    exact = gf.aut(frequency).exact_gain_dbi
    assert abs(gains["comparison"] - exact) < TOLERANCE_DB
    assert abs(gains["insertion"] - exact) < TOLERANCE_DB
    assert summary["field_unit"] == "arbitrary"


def test_batch_takes_the_gain_options(range_files, tmp_path):
    """Every frequency of a campaign with its gains among the figures; the
    batch does not correct for the probe (the dipole pair is taken as ideal,
    close to it over the AUT's narrow spectrum)."""
    import csv
    aut = write_sweep(tmp_path / "aut.txt", [gf.reading(gf.aut(f)) for f in gf.FREQUENCIES])
    reference = write_sweep(tmp_path / "ref.txt", [gf.reading(gf.reference(f))
                                                   for f in gf.FREQUENCIES])
    out = tmp_path / "campaign"
    args = ["batch", str(aut), "--out", str(out), "--quiet", "--workers", "1",
            "--theta-count", "81", "--phi-count", "91", "--reference", str(reference),
            "--reference-gain", str(range_files["reference_gain"]),
            "--thru", str(range_files["thru"]), "--probe-gain", str(range_files["probe_gain"])]
    for name in ("aut", "reference", "probe", "source", "receiver"):
        args += ["--%s-reflection" % name, str(range_files[name])]
    assert main(args) == 0
    with (out / "summary.csv").open() as rows:
        table = list(csv.DictReader(rows))
    assert len(table) == 3
    for row in table:
        exact = gf.aut(float(row["frequency_hz"])).exact_gain_dbi
        for method in ("comparison", "insertion"):
            assert abs(float(row["gain_%s_dbi" % method]) - exact) < TOLERANCE_DB, row
        assert row["radiated_power_dbm"] == ""  # a receiver's ratio: not known
    summary = json.loads((out / "summary.json").read_text())
    assert "S11 of aut.s1p" in summary["options"]["gain"]["aut_reflection"]
    # An input power with a receiver's ratio: every transform fails, saying why.
    assert main(args + ["--input-power", "10", "--overwrite"]) == 1
    failures = json.loads((out / "summary.json").read_text())["failures"]
    assert len(failures) == 3 and "not V/m" in failures[0]["reason"]
