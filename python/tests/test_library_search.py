"""Where the package finds the shared libraries (tavrel.find_library):
the caller's path, the installed record or the standard folders, then
$TAVREL_LIBRARY_DIR, then the build folder of a source checkout."""

from types import SimpleNamespace

import pytest

from tavrel import Session, TavrelError
from tavrel._native import native

NAME = "libtavrel_pw.so"


@pytest.fixture
def places(tmp_path, monkeypatch):
    """Empty stand-ins for every place, the package taken as installed with
    nothing recorded; a case fills the places it needs."""
    folders = {name: tmp_path / name for name in
               ("recorded", "local", "system", "environment", "checkout")}
    for folder in folders.values():
        folder.mkdir()
    monkeypatch.setattr(native, "standard_folders",
                        lambda: [folders["local"], folders["system"]])
    monkeypatch.setattr(native, "DEFAULT_DIRECTORY", folders["checkout"])
    monkeypatch.setattr(native, "in_source_checkout", lambda: True)
    monkeypatch.setattr(native, "_installation", lambda: SimpleNamespace(LIBRARY_DIR=None))
    monkeypatch.delenv("TAVREL_LIBRARY_DIR", raising=False)
    return folders


# (installed record, environment set, folders holding the library, where it is found)
CASES = [
    ("recorded", True, ["recorded", "system", "environment", "checkout"], "recorded"),
    (None, True, ["system", "environment", "checkout"], "system"),
    (None, True, ["local", "system"], "local"),
    ("recorded", True, ["system", "environment", "checkout"], "environment"),
    ("recorded", False, ["checkout"], "checkout"),
    ("not installed", True, ["system", "environment", "checkout"], "environment"),
    ("not installed", False, ["system", "checkout"], "checkout"),
]


@pytest.mark.parametrize("record, environment, holding, found", CASES)
def test_the_first_place_in_order_that_holds_the_library_wins(places, monkeypatch, record,
                                                              environment, holding, found):
    if record == "not installed":
        monkeypatch.setattr(native, "_installation", lambda: None)
    elif record:
        monkeypatch.setattr(native, "_installation",
                            lambda: SimpleNamespace(LIBRARY_DIR=str(places["recorded"])))
    if environment:
        monkeypatch.setenv("TAVREL_LIBRARY_DIR", str(places["environment"]))
    for name in holding:
        (places[name] / NAME).write_bytes(b"")
    assert native.find_library(NAME) == places[found] / NAME


def test_the_soname_counts_where_the_development_name_is_missing(places):
    soname = places["system"] / (NAME + "." + native.SONAME_VERSION)
    soname.write_bytes(b"")
    assert native.SONAME_VERSION == native.__version__.split(".")[0]
    assert native.find_library(NAME) == soname


def test_the_error_lists_every_place_looked_in(places, monkeypatch):
    monkeypatch.setenv("TAVREL_LIBRARY_DIR", str(places["environment"]))
    with pytest.raises(TavrelError) as caught:
        native.find_library("libtavrel_field.so")
    message = str(caught.value)
    assert "libtavrel_field.so" in message
    for name, why in (("local", "standard library folder"), ("system", "standard library folder"),
                      ("environment", "$TAVREL_LIBRARY_DIR"),
                      ("checkout", "build folder of the source checkout")):
        assert "%s (%s)" % (places[name], why) in message
    assert message.index(str(places["local"])) < message.index(str(places["environment"])) \
        < message.index(str(places["checkout"]))
    monkeypatch.setattr(native, "in_source_checkout", lambda: False)
    monkeypatch.setattr(native, "_installation", lambda: None)
    monkeypatch.delenv("TAVREL_LIBRARY_DIR")
    with pytest.raises(TavrelError, match="looked in nowhere"):
        native.find_library(NAME)


def test_a_path_given_by_the_caller_is_taken_as_it_is(tmp_path):
    assert native.library_path("pw", tmp_path) == tmp_path / NAME
    file = tmp_path / "custom.so"
    assert native.library_path("pw", file) == file
    with pytest.raises(TavrelError, match=r"no such file .*custom\.so"):
        Session("pw", library=file)
    with pytest.raises(ValueError, match="method must be 'pw' or 'srm'"):
        Session("fft")


def test_a_source_checkout_finds_its_own_build(monkeypatch):
    assert native.in_source_checkout()
    assert native._installation() is None
    monkeypatch.delenv("TAVREL_LIBRARY_DIR", raising=False)
    if not (native.DEFAULT_DIRECTORY / NAME).is_file():
        pytest.skip("libtavrel_pw not built")
    assert native.find_library(NAME) == native.DEFAULT_DIRECTORY / NAME
