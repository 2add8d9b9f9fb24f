"""The plain block of samples, parsed in one go, against the reading a line
at a time: the same numbers to the bit, the same record and the same
message for every file, whether the block is plain or not; and the plain
path taken where it should be, so that the comparison means something."""

import numpy as np
import pytest

from tavrel import MeasurementFileError
from tavrel.io import measurement, sample_block

HEADER = ["# scanner export", "frequency = 10 GHz", "scan_distance = 60 mm"]
NAMES = "x_mm y_mm amp_x phase_x_deg amp_y phase_y_deg"


def rows(count=4, first="", exponent=False):
    """count x count samples of a smooth field, six fields a line; `first`
    a unit written after every first field."""
    lines = []
    for j in range(count):
        for i in range(count):
            x, y = -15.0 + 10.0 * i, -15.0 + 10.0 * j
            amp = 0.1 + 0.01 * i + 0.003 * j
            lines.append("%r%s %r %s %.10g %.10g %.10g" % (
                x, first, y, "%.6e" % amp if exponent else repr(amp), 10.0 * i - 7.5 * j,
                0.05 + 0.002 * i, -3.0 * j + 1.5))
    return lines


def sweep(count=3):
    lines = []
    for frequency in (9, 10, 11):
        for line in rows(count):
            lines.append("%dGHz %s" % (frequency, line))
    return lines


PLAIN = {
    "plain": HEADER + [NAMES] + rows(),
    "exponents and a trailer": HEADER + [NAMES] + rows(exponent=True) + [
        "", "# end of scan", "Scan finished 12:04:33", "points: 16"],
    "a unit after every first field": HEADER[:1] + ["scan_distance = 60 mm",
                                                    "frequency " + NAMES] + sweep(),
    "positions with their unit": HEADER + [NAMES] + rows(first="mm"),
    "tabs and trailing spaces": HEADER + [NAMES] + [
        line.replace(" ", "\t", 2) + "   " for line in rows()],
}
NOT_PLAIN = {
    "a blank line among the samples": HEADER + [NAMES] + rows()[:5] + [""] + rows()[5:],
    "a comment among the samples": HEADER + [NAMES] + rows()[:5] + ["# turn"] + rows()[5:],
    "a text line among the samples": HEADER + [NAMES] + rows()[:5] + ["paused"]
    + rows()[5:],
    "a field too few": HEADER + [NAMES] + rows()[:5] + [rows()[5].rsplit(" ", 1)[0]]
    + rows()[6:],
    "a number too large": HEADER + [NAMES] + rows()[:3]
    + ["1e999 " + rows()[3].split(" ", 1)[1]] + rows()[4:],
    "an amplitude not a number": HEADER + [NAMES] + rows()[:3] + [
        rows()[3].replace(" 0.1", " 1-0.1", 1)] + rows()[4:],
    "decimal commas": HEADER + [NAMES] + [line.replace(".", ",") for line in rows()],
    "a unit on the first fields but one": HEADER + [NAMES] + rows(first="mm")[:-1]
    + rows()[-1:],
    "a unit where no unit goes": HEADER[:1] + ["scan_distance = 60 mm", NAMES]
    + [line.replace(" ", "dB ", 3).replace("dB ", " ", 2) for line in rows()],
    "a unit the column cannot take": HEADER + [NAMES] + rows(first="GHz"),
    "point labels": HEADER + ["Point " + NAMES] + [
        "Point %d %s" % (n + 1, line) for n, line in enumerate(rows())],
    "one sample": HEADER + [NAMES] + rows()[:1],
}


def read(path, careful, monkeypatch):
    """('ok', [(arrays), record]) or ('error', message) of a reading."""
    with monkeypatch.context() as patch:
        if careful:
            patch.setattr(sample_block, "read", lambda *arguments: None)
        try:
            found = measurement.read_measurements(path)
        except MeasurementFileError as error:
            return "error", str(error)
    return "ok", [((m.frequency, m.step_x, m.step_y, m.x0, m.y0, m.scan_distance), m.ex, m.ey,
                   repr(m.read_info), m.metadata) for m in found]


def same(a, b):
    assert a[0] == b[0], (a, b)
    if a[0] == "error":
        assert a[1] == b[1]
        return
    assert len(a[1]) == len(b[1])
    for (va, exa, eya, ra, ma), (vb, exb, eyb, rb, mb) in zip(a[1], b[1]):
        assert va == vb and ra == rb and ma == mb
        assert np.array_equal(exa, exb) and np.array_equal(eya, eyb)


@pytest.mark.parametrize("name", sorted(PLAIN) + sorted(NOT_PLAIN))
def test_plain_block_reads_as_a_line_at_a_time(tmp_path, monkeypatch, name):
    lines = {**PLAIN, **NOT_PLAIN}[name]
    path = tmp_path / "scan.txt"
    path.write_text("\n".join(lines) + "\n")
    taken = []
    original = sample_block.read

    def watched(*arguments):
        result = original(*arguments)
        taken.append(result is not None)
        return result

    monkeypatch.setattr(sample_block, "read", watched)
    fast = read(path, False, monkeypatch)
    monkeypatch.setattr(sample_block, "read", original)
    same(fast, read(path, True, monkeypatch))
    if name in PLAIN:
        assert fast[0] == "ok" and taken == [True]


def test_the_plain_path_keeps_the_record_of_a_trailer(tmp_path):
    path = tmp_path / "scan.txt"
    path.write_text("\n".join(PLAIN["exponents and a trailer"]) + "\n")
    info = measurement.read_measurements(path)[0].read_info
    assert info.skipped.get("trailer") == 2 and info.skipped.get("comment") == 1
