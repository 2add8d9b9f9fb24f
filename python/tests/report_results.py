"""Result folders for the report tests, written by the command line as a
user's run would write them: a transform with --report, a campaign of three
files with --report."""

import pytest

from tavrel.cli import main


def _synth(path, *options):
    assert main(["synth", "--out", str(path), "--scan-count", "21", *options]) == 0
    return path


@pytest.fixture(scope="module")
def transform_folder(tmp_path_factory):
    """A slant-polarised array steered to phi 120 degrees, where the map
    (phi 0..180, signed theta) holds its beam at negative theta, transformed
    with --report."""
    root = tmp_path_factory.mktemp("report_transform")
    scan = _synth(root / "steered.txt", "--antenna", "steered", "--count-x", "4",
                  "--count-y", "3", "--polarisation", "45", "--steer-theta", "15",
                  "--steer-phi", "120", "--scan-distance", "60")
    out = root / "out"
    assert main(["transform", str(scan), "--out", str(out), "--theta-count", "61",
                 "--phi-count", "37", "--report", "--quiet", "--antenna-size", "60", "45"]) == 0
    return out


@pytest.fixture(scope="module")
def campaign_folder(tmp_path_factory):
    """A broadside array at 9, 10 and 11 GHz and a circular element, one
    file each, batched with --report."""
    root = tmp_path_factory.mktemp("report_campaign")
    inputs = [_synth(root / ("broadside_%dGHz.txt" % f), "--frequency", "%de9" % f,
                     "--count-x", "3", "--count-y", "3") for f in (9, 10, 11)]
    inputs.append(_synth(root / "circular.txt", "--antenna", "circular"))
    out = root / "campaign"
    status = main(["batch", *map(str, inputs), "--out", str(out), "--workers", "1",
                   "--theta-count", "41", "--phi-count", "19", "--report", "--quiet"])
    assert status == 0
    return out
