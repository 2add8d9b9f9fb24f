"""The text of a scanner file: encoding, lines, header, separator, tables.

Splits a file into what the rest of the reader works with, without deciding
what any column means:

- header lines before the samples: `key = value` (tavrel's own files),
  `key: value` (scanner and network-analyser exports) and either of them
  behind a comment mark (`# frequency_hz = 1e10`); free text lines (titles,
  dates) are kept as title lines;
- the column-name row: the last uncommented text line right before the first
  sample, or a commented one (`# x_mm y_mm ...`) if every name in it is a
  known column name;
- the samples: one line each, fields split by the separator of the first
  sample line (tab, semicolon, comma or white space); decimal commas are
  read where the separator is not a comma;
- or, in the row layout, blocks of one scan row per line: a block opens with
  a line holding the quantity's name and then the x positions, and each line
  after it holds a y position and the samples of that row side by side.

A UTF-8 byte-order mark, CRLF or CR line ends and quoted fields are accepted.
"""

import csv
import difflib
import re
from dataclasses import dataclass, field

from . import units
from ..errors import MeasurementFileError

COMMENT_MARKS = ("#", "!", "%", "//")

# Canonical header keys and the spellings taken for them (after lower-casing,
# a unit suffix such as _mm or (GHz) removed, and spaces and dashes made '_').
HEADER_KEYS = {
    "frequency": ("frequency", "freq", "f", "frequency_of_measurement", "test_frequency"),
    "frequencies": ("frequencies", "frequency_list", "freqs", "frequency_points_list"),
    "start_frequency": ("start_frequency", "frequency_start", "start_freq", "freq_start",
                        "fstart"),
    "stop_frequency": ("stop_frequency", "frequency_stop", "stop_freq", "freq_stop", "fstop"),
    "frequency_count": ("frequency_count", "frequency_points", "number_of_frequencies",
                        "sweep_points", "freq_points"),
    "count_x": ("count_x", "nx", "points_x", "x_points", "samples_x", "number_x",
                "number_of_points_x"),
    "count_y": ("count_y", "ny", "points_y", "y_points", "samples_y", "number_y",
                "number_of_points_y"),
    "step_x": ("step_x", "dx", "x_step", "spacing_x", "x_spacing", "delta_x", "increment_x"),
    "step_y": ("step_y", "dy", "y_step", "spacing_y", "y_spacing", "delta_y", "increment_y"),
    "scan_distance": ("scan_distance", "distance", "probe_distance", "scan_plane_distance",
                      "measurement_distance", "separation", "z_distance"),
    "amplitude": ("amplitude", "amplitude_unit", "amplitude_format", "magnitude",
                  "magnitude_unit"),
    "phase": ("phase", "phase_unit"),
    "length_unit": ("length_unit", "coordinate_unit", "coordinates", "position_unit",
                    "units", "unit", "length"),
    "field_unit": ("field_unit",),
    "antenna": ("antenna", "aut", "antenna_under_test"),
    "component": ("component", "polarisation", "polarization", "probe_polarisation",
                  "probe_polarization", "field_component"),
}
_KEY_OF = {alias: key for key, aliases in HEADER_KEYS.items() for alias in aliases}
_UNIT_WORDS = set(units.LENGTH_MM) | set(units.FREQUENCY_HZ) | {"db", "deg", "rad", "degrees",
                                                                "radians", "v_m"}
_FREQUENCY_LABEL = re.compile(r"^f(\d+)$")
_WORDS = re.compile(r"[a-z0-9µ]+")


@dataclass
class HeaderEntry:
    key: str            # canonical key, or 'f1', 'f2', ... for labelled frequencies
    value: str
    line: int
    unit: str = ""      # a unit written in the key: step_x_mm, Frequency (GHz)
    written: str = ""   # the key as the file spells it


@dataclass
class ScanText:
    path: object
    header: dict = field(default_factory=dict)
    labels: dict = field(default_factory=dict)       # 'f1' -> HeaderEntry
    ignored: list = field(default_factory=list)      # header keys not used, as written
    titles: list = field(default_factory=list)       # free text lines before the samples
    names: list = None
    names_line: int = 0
    separator: str = "white space"
    decimal_comma: bool = False
    rows: list = field(default_factory=list)         # (line, [fields])
    blocks: list = field(default_factory=list)       # row layout: Block

    @property
    def comma_decimals(self):
        """A comma in a field is a decimal comma unless commas separate fields."""
        return self.separator != "comma"

    def fail(self, line, message):
        raise MeasurementFileError(self.path, line, message)


@dataclass
class Block:
    """One quantity in the row layout: its name, the x positions of its
    columns and one (line, y, [values]) per scan row."""
    name: str
    line: int
    x: list
    rows: list = field(default_factory=list)


def decode(path, data):
    """The text of a file's bytes: UTF-16 with its byte-order mark (Windows
    'Unicode text' exports), UTF-8 (with or without a byte-order mark), else
    Windows-1252, as instruments on Windows write it."""
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        try:
            text = data.decode("utf-16")
        except UnicodeDecodeError:
            text = ""
        # A scan export is numbers and names: mostly ASCII.
        if text and sum(ord(c) < 128 for c in text) >= 0.9 * len(text):
            return text
        raise MeasurementFileError(path, 0, "not a text file")
    if b"\x00" in data:
        raise MeasurementFileError(path, 0, "not a text file (it holds zero bytes)")
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError:
        pass
    try:
        return data.decode("cp1252")
    except UnicodeDecodeError:
        raise MeasurementFileError(path, 0, "not a text file") from None


def _strip_comment(line):
    """(content, commented): the line without a trailing '# ...' comment, or
    the text after a leading comment mark."""
    stripped = line.strip()
    for mark in COMMENT_MARKS:
        if stripped.startswith(mark):
            return stripped[len(mark):].strip().lstrip("#!%/").strip(), True
    return stripped.split("#", 1)[0].strip(), False


def normalise_key(written):
    """(canonical key or None, unit written in the key, normalised spelling)."""
    text = written.strip().strip('"').lower().replace("v/m", "v_m")
    unit = ""
    bracket = re.search(r"[\(\[]\s*([^\)\]]*)\s*[\)\]]", text)
    if bracket:
        unit = bracket.group(1).strip()
        text = (text[:bracket.start()] + " " + text[bracket.end():]).strip()
    words = _WORDS.findall(text)
    if len(words) > 1 and words[-1] in _UNIT_WORDS and not unit:
        unit = words.pop()
    name = "_".join(words)
    if _FREQUENCY_LABEL.match(name):
        return name, unit, name
    return _KEY_OF.get(name), unit, name


def _key_value(content):
    """(key, value, mark) of a `key = value`, `key: value` or `key<tab>value`
    line (two fields, the first a known header key), or None."""
    for delimiter in ("\t", ";", ","):
        fields = [f.strip() for f in content.split(delimiter)]
        while fields and not fields[-1]:
            fields.pop()    # spreadsheets pad header lines with empty cells
        if delimiter in content and len(fields) == 2 and normalise_key(fields[0])[0]:
            return fields[0], fields[1], delimiter
    for mark in ("=", ":"):
        key, found, value = content.partition(mark)
        if found and key.strip() and not any(c in key for c in ",;\t") and len(key) <= 60:
            if mark == ":" and "=" in content:
                continue
            return key.strip(), value.strip(), mark
    return None


def detect_separator(line):
    """(separator name, split function) for a sample line."""
    if "\t" in line:
        return "tab", lambda s: _split_csv(s, "\t")
    if ";" in line:
        return "semicolon", lambda s: _split_csv(s, ";")
    if "," in line:
        fields = _split_csv(line, ",")
        if all(units.is_number(f) for f in fields):
            return "comma", lambda s: _split_csv(s, ",")
        spaced = line.split()
        if len(spaced) > 1 and all(units.is_number(f, decimal_comma=True) for f in spaced):
            return "white space", _split_space
        return "comma", lambda s: _split_csv(s, ",")
    return "white space", _split_space


def _split_csv(line, delimiter):
    fields = next(csv.reader([line], delimiter=delimiter, skipinitialspace=True), [])
    fields = [f.strip() for f in fields]
    while fields and fields[-1] == "":
        fields.pop()       # a trailing separator
    return fields


def _split_space(line):
    return [f.strip('"').strip("'") for f in line.split()]


def _numeric(fields, decimal_comma):
    return bool(fields) and all(units.is_number(f, decimal_comma) for f in fields)


def read_scan_text(path, text, known_name=None):
    """The ScanText of a file. known_name(name) tells whether a name is a
    column name this package understands; it decides whether a commented
    line is the column-name row."""
    scan = ScanText(path)
    split = None
    pending = None          # a text line that may be the column-name row: (line, content)
    commented_names = None
    in_data = False
    for number, raw in enumerate(text.splitlines(), start=1):
        content, commented = _strip_comment(raw.replace("\ufeff", ""))
        if not content:
            continue
        if not in_data:
            pair = _key_value(content)
            if commented:
                if pair and _header_entry(scan, number, pair, strict=False, quiet=True):
                    continue
                if known_name is not None:
                    names = [n for n in re.split(r"[\s,;]+", content) if n]
                    if len(names) >= 3 and all(known_name(n) for n in names):
                        commented_names = (number, content)
                continue
            if split is None:
                name, candidate = detect_separator(content)
                fields = candidate(content)
                comma = name != "comma"
                if _numeric(fields, comma) or _is_block_start(fields, comma):
                    split, scan.separator = candidate, name
            fields = split(content) if split else None
            if fields is not None and _numeric(fields, scan.comma_decimals):
                in_data = True
            elif fields is not None and _is_block_start(fields, scan.comma_decimals):
                in_data = True
            elif pair:
                if pending:
                    scan.titles.append(pending[1])
                    pending = None
                _header_entry(scan, number, pair, strict=pair[2] == "=", quiet=False)
                continue
            else:
                if pending:
                    scan.titles.append(pending[1])
                pending = (number, content)
                continue
            if pending:
                scan.names, scan.names_line = split(pending[1]), pending[0]
            elif commented_names:
                scan.names_line = commented_names[0]
                scan.names = split(commented_names[1]) if len(split(commented_names[1])) > 1 \
                    else commented_names[1].split()
        if commented:
            continue
        fields = split(content)
        if fields and not units.is_number(fields[0], scan.comma_decimals) and \
                (scan.blocks or not scan.rows) and _is_block_start(fields, scan.comma_decimals):
            scan.blocks.append(Block(fields[0], number, fields[1:]))
            continue
        if ("=" in content or ":" in content) and _key_value(content) and \
                not _numeric(fields, scan.comma_decimals):
            scan.fail(number, "found the header line %r among the samples; header lines go "
                              "before the first sample" % content)
        if scan.blocks:
            scan.blocks[-1].rows.append((number, fields))
        else:
            scan.rows.append((number, fields))
    if not scan.rows and not scan.blocks:
        scan.fail(0, "no samples: expected lines of numbers after the header")
    scan.decimal_comma = scan.comma_decimals and any(
        "," in f for _, fields in scan.rows[:100] + [r for b in scan.blocks for r in b.rows[:5]]
        for f in fields)
    return scan


def _is_block_start(fields, decimal_comma):
    return (len(fields) >= 3 and not units.is_number(fields[0], decimal_comma)
            and _numeric(fields[1:], decimal_comma))


def _header_entry(scan, number, pair, strict, quiet):
    """Stores a header line; returns whether it was one this package reads.
    strict: an unknown key is an error (tavrel's own `key = value` lines);
    otherwise unknown keys are kept as ignored metadata, unless they look like
    a misspelt known key."""
    written, value, _ = pair
    key, unit, name = normalise_key(written)
    if key is None:
        close = difflib.get_close_matches(name, list(_KEY_OF), n=1, cutoff=0.85)
        if close and not quiet:
            scan.fail(number, "unknown header key %r; did you mean %r?" % (written, close[0]))
        if strict:
            scan.fail(number, "unknown header key %r; expected one of %s" % (
                written, ", ".join(sorted(HEADER_KEYS))))
        if not quiet:
            scan.ignored.append(written)
        return False
    if not value:
        if quiet:
            return False
        scan.fail(number, "header key %r has no value" % written)
    entry = HeaderEntry(key, value, number, unit, written)
    table = scan.labels if _FREQUENCY_LABEL.match(key) else scan.header
    if key in table:
        scan.fail(number, "header key %r given twice (first on line %d)"
                  % (written, table[key].line))
    table[key] = entry
    return True
