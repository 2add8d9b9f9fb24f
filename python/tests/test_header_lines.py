"""How a header line splits into keys, units and values, in the spellings
range software writes: a table of lines and what each must give."""

import pytest

from tavrel.io import header_lines


@pytest.mark.parametrize("line, expected", [
    ("frequency_hz = 1e10", [("frequency", "hz", "1e10")]),
    ("Frequency (GHz): 10", [("frequency", "ghz", "10")]),
    ("Frequency (GHz)\t10", [("frequency", "ghz", "10")]),
    ("Distance (mm) (x): 300.0", [(None, "mm", "300.0")]),          # an extent, not the distance
    ("Step (mm) (y): 16.5", [("step_y", "mm", "16.5")]),
    ("Points (x): 25\tPoints (y): 25\tPoints (z): 20",
     [("count_x", "", "25"), ("count_y", "", "25"), (None, "", "20")]),
    ("FREQ. START: +8.2E+009 \t FREQ. STOP: +1.24E+010 \t POINTS: +31",
     [("start_frequency", "", "+8.2E+009"), ("stop_frequency", "", "+1.24E+010"),
      (None, "", "+31")]),
    ("Date: 2026-12-23\tTime: 10:00:00", [(None, "", "2026-12-23"), (None, "", "10:00:00")]),
    ("AUT POLARIZATION: V", [(None, "", "V")]),
    ("x,y,amp_x_dB,phase_x_deg", []),                                # column names
    ("Dist between Tx, Rx [mm]", []),                                # a key alone
    ("### RESULT: ###", [(None, "", "")]),
])
def test_a_header_line_gives_its_pairs(line, expected):
    assert [(p.key, p.unit, p.value) for p in header_lines.pairs(line)] == expected


@pytest.mark.parametrize("line, expected", [
    ("number of frequency", "frequency_count"),
    ("each frequencies (GHz)", "frequencies"),
    ("Dist between Tx, Rx [mm]", "scan_distance"),
    ("Operator", None),
    ("-525 525 28.5", None),
])
def test_a_key_alone_waits_for_its_value(line, expected):
    found = header_lines.key_only(line)
    assert (found[0] if found else None) == expected


def test_an_axis_line_names_the_values_of_the_next():
    pair, = header_lines.pairs("Y Scan axis probe parameter[mm] : start stop delta ###")
    assert header_lines.axis_fields(pair) == ("y", "mm", ["start", "stop", "step"])


@pytest.mark.parametrize("line, banner", [
    ("### COPOL - s12 ###", True), ("==========", True), ("*** RESULT ***", True),
    ("#### Dist between Tx, Rx [mm]", False), ("-150 -148.5 0.1", False)])
def test_banners(line, banner):
    assert header_lines.is_banner(line) == banner


@pytest.mark.parametrize("name, close", [
    ("amplitdue", "amplitude"), ("frequncy", "frequency"),
    ("aut_polarization", None), ("points_z", None), ("distance_x", None)])
def test_a_slip_of_a_known_key_is_told_from_another_key(name, close):
    assert header_lines.close_key(name) == close
