"""The error model file: what it accepts, and what it refuses with the key at fault."""

import math

import pytest

from tavrel.uncertainty import ModelError, load_model, parse_model


def test_empty_model_has_no_term_and_every_table_is_optional():
    model = parse_model("")
    assert model.active_terms() == [] and model.systematic_terms() == []
    assert model.seed is None and model.acquisition.order == "rows"


def test_each_table_switches_on_its_terms_only():
    model = parse_model("""
        seed = 5
        [position]
        random_x_mm = 0.02
        [noise]
        phase_deg = 0.1
        [receiver]
        leakage_db = -70
        [systematic]
        aliasing = true
    """)
    # A [noise] table without level_db estimates the additive noise from the scan.
    assert model.noise.level_db == "estimate"
    assert model.active_terms() == ["position_random", "noise_additive", "noise_phase",
                                    "receiver_leakage"]
    assert model.systematic_terms() == ["aliasing"] and model.seed == 5


@pytest.mark.parametrize("text, words", [
    ("[positon]\nrandom_x_mm = 1", "positon"),
    ("[position]\nrandom_x = 0.1", "random_x"),
    ("[position]\nrandom_x_mm = -0.1", ">= 0"),
    ("[position]\nrandom_x_mm = 'a'", "must be a number"),
    ("[position]\nrandom_x_mm = true", "must be a number"),
    ("[position]\nperiodic_x_mm = 0.1", "periodic_x_period_mm"),
    ("[receiver]\nleakage_db = 3", "below 0 dB"),
    ("[reflections]\nlevel_db = 0", "below 0 dB"),
    ("[noise]\nlevel_db = nan", "below 0 dB"),
    ("[acquisition]\norder = 'spiral'", "rows-serpentine"),
    ("[systematic]\ntruncation_samples = 1.5", "whole number"),
    ("[systematic]\naliasing = 1", "true or false"),
    ("seed = -1", "seed"),
    ("position = 3", "must be a table"),
    ("[position\n", "not valid TOML"),
])
def test_refusals_name_the_key(text, words):
    with pytest.raises(ModelError, match=words):
        parse_model(text)


def test_planarity_map_is_read_beside_the_model(tmp_path):
    (tmp_path / "flat.csv").write_text("# z in mm\n0.01, -0.02, 0\n0 0 0.03  # a trailer\n")
    (tmp_path / "errors.toml").write_text('[planarity]\nmap = "flat.csv"\nmap_scale = 2\n')
    model = load_model(tmp_path / "errors.toml")
    assert model.planarity_map.shape == (2, 3) and model.planarity_map[1, 2] == 0.03
    assert model.active_terms() == ["planarity_map"]
    (tmp_path / "flat.csv").write_text("0 1\n0\n")
    with pytest.raises(ModelError, match="equal length"):
        load_model(tmp_path / "errors.toml")
    with pytest.raises(ModelError, match="No such file"):
        load_model(tmp_path / "absent.toml")


def test_levels_may_be_switched_off_with_minus_infinity():
    model = parse_model("[receiver]\nleakage_db = -inf\n[probe]\npolarisation_ratio_db = -inf")
    assert model.receiver.leakage_db == -math.inf and model.active_terms() == []


def test_tie_scan_drift_is_read_beside_the_model(tmp_path):
    (tmp_path / "ties.csv").write_text("# fraction, dB, deg\n0 0 0\n0.5, 0.02, 0.4\n1 0.05 1\n")
    (tmp_path / "errors.toml").write_text('[drift]\ntie_scan = "ties.csv"\n')
    model = load_model(tmp_path / "errors.toml")
    assert model.tie_scan_drift.shape == (3, 3) and model.active_terms() == ["drift_tie_scan"]
    for text, words in (("0 0 0\n1 0.1\n", "equal length"), ("0 0 0\n", "two or more rows"),
                        ("0.5 0 0\n0.2 0 0\n", "must rise")):
        (tmp_path / "ties.csv").write_text(text)
        with pytest.raises(ModelError, match=words):
            load_model(tmp_path / "errors.toml")


def test_the_documented_models_are_valid():
    """The model of docs/uncertainty.md and of the model module's docstring
    parse, and every random term of them acts (the files they name aside)."""
    from pathlib import Path

    from tavrel.uncertainty import model as model_module
    doc = (Path(__file__).resolve().parents[2] / "docs" / "uncertainty.md").read_text()
    block = doc.split("```toml\n", 1)[1].split("```", 1)[0]
    documented = parse_model(block)
    assert len(documented.active_terms()) == 16 and documented.systematic_terms()
    docstring = model_module.__doc__.split("\n\n", 3)[3]
    text = "\n".join(line for line in docstring.splitlines()
                     if "map = " not in line and "tie_scan = " not in line)
    assert len(parse_model(text).active_terms()) == 16
