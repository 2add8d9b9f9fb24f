"""The text of a scanner file: lines, header, separator, samples.

Splits a file into what the rest of the reader works with, without deciding
what any column means:

- the header, every line before the first sample: header_lines tells the
  pairs of a line (`key = value`, `Key (unit) (axis): value`, several per
  line, a key with its values on the next line); known keys are kept with
  their units, anything else (free text such as device, model and
  technician lines, keys this package does not use) verbatim as metadata;
  section banners, blank lines and column-title lines are skipped and
  counted;
- the column-name row: the last uncommented text line right before the first
  sample, or a commented one (`# x_mm y_mm ...`) if every name in it is a
  known column name;
- the samples: one line each, fields split by the separator of the first
  sample line (tab, semicolon, comma or white space); decimal commas are
  read where the separator is not a comma; a point label in the first
  field (`Point 17 ,`) is read as the point number;
- or, in the row layout, blocks of one scan row per line: a block opens with
  a line holding the quantity's name and then the x positions, and each line
  after it holds a y position and the samples of that row side by side;
- trailer lines after the last sample (times, counts, in any encoding) are
  skipped and counted; a text line between samples is an error.

A UTF-8 byte-order mark, CRLF or CR line ends and quoted fields are accepted;
line_decoding decodes each line on its own.
"""

import csv
import re
from dataclasses import dataclass, field

from . import header_lines, sample_block, units
from .header_lines import HEADER_KEYS, normalise_key  # noqa: F401  (the reader's vocabulary)
from .line_decoding import decode  # noqa: F401
from .line_decoding import decode_lines
from ..errors import MeasurementFileError

COMMENT_MARKS = ("#", "!", "%", "//")
_POINT_LABEL = re.compile(r"^\s*(?:point|pt|pos|sample|no\.?|nr\.?)\s*[#:.]?\s*(\d+)\s*"
                          r"(?=[,;\t ])", re.IGNORECASE)
# Keys of a sweep's line that make a bare 'points' the number of frequencies.
_SWEEP_KEYS = {"start_frequency", "stop_frequency", "frequency", "frequencies"}
_POINT_WORDS = {"points", "point", "number_of_points", "npoints", "nop", "num_points"}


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
    metadata: list = field(default_factory=list)     # header lines not understood, verbatim
    titles: list = field(default_factory=list)       # free text lines before the samples
    skipped: dict = field(default_factory=dict)      # banner | blank | ... -> line count
    notes: list = field(default_factory=list)
    names: list = None
    names_line: int = 0
    separator: str = "white space"
    decimal_comma: bool = False
    point_labels: int = 0                            # samples whose first field was 'Point n'
    rows: list = field(default_factory=list)         # (line, [fields])
    blocks: list = field(default_factory=list)       # row layout: Block

    @property
    def comma_decimals(self):
        """A comma in a field is a decimal comma unless commas separate fields."""
        return self.separator != "comma"

    def fail(self, line, message):
        raise MeasurementFileError(self.path, line, message)

    def skip(self, what, count=1):
        self.skipped[what] = self.skipped.get(what, 0) + count

    def keep(self, text):
        """A header line (or pair) not understood: kept verbatim."""
        self.metadata.append(text)


@dataclass
class Block:
    """One quantity in the row layout: its name, the x positions of its
    columns and one (line, y, [values]) per scan row."""
    name: str
    line: int
    x: list
    rows: list = field(default_factory=list)


def _strip_comment(line):
    """(content, commented): the line without a trailing '# ...' comment, or
    the text after a leading comment mark."""
    stripped = line.strip()
    for mark in COMMENT_MARKS:
        if stripped.startswith(mark):
            return stripped[len(mark):].strip().lstrip("#!%/").strip(), True
    return stripped.split("#", 1)[0].strip(), False


def detect_separator(line):
    """(separator name, split function) for a sample line."""
    spaced = line.split()
    if "\t" in line:
        fields = _split_csv(line, "\t")
        if not all(units.is_number(f, True) for f in fields) and len(spaced) > 1 and \
                all(units.is_number(f, True) for f in spaced):
            return "white space", _split_space
        return "tab", lambda s: _split_csv(s, "\t")
    if ";" in line:
        return "semicolon", lambda s: _split_csv(s, ";")
    if "," in line:
        fields = _split_csv(line, ",")
        if all(units.is_number(f) for f in fields):
            return "comma", lambda s: _split_csv(s, ",")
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


def _is_block_start(fields, decimal_comma):
    return (len(fields) >= 3 and not units.is_number(fields[0], decimal_comma)
            and _numeric(fields[1:], decimal_comma))


def _without_label(content):
    """(content, whether it had one) with a leading point label ('Point 17 ,')
    replaced by its number."""
    match = _POINT_LABEL.match(content)
    if not match:
        return content, False
    return match.group(1) + content[match.end():], True


def read_scan_text(path, source, known_name=None):
    """The ScanText of a file's bytes (or text). known_name(name) tells
    whether a name is a column name this package understands; it decides
    whether a commented line is the column-name row."""
    if isinstance(source, bytes):
        lines, other_encoding = decode_lines(path, source)
    else:
        lines, other_encoding = source.splitlines(), 0
    scan = ScanText(path)
    if other_encoding:
        scan.notes.append("%d line%s not UTF-8 (read as Windows-1252)"
                          % (other_encoding, "s" if other_encoding > 1 else ""))
    header = _Header(scan, known_name)
    first = None
    for number, raw in enumerate(lines, start=1):
        stripped = raw.replace("\ufeff", "").strip()
        if not stripped:
            scan.skip("blank")
            continue
        if header.line(number, stripped) is not None:
            first = number
            break
    if first is None:
        header.finish()
        scan.fail(0, "no samples: expected lines of numbers after the header")
    header.finish()
    _samples(scan, lines, first)
    scan.decimal_comma = scan.comma_decimals and any(
        "," in f for _, fields in scan.rows[:100] + [r for b in scan.blocks for r in b.rows[:5]]
        for f in fields)
    return scan


class _Header:
    """The header, a line at a time, until the first sample."""

    def __init__(self, scan, known_name):
        self.scan = scan
        self.known_name = known_name
        self.waiting = None          # a key whose values the next line holds
        self.pending_names = None    # a text line that may be the column-name row
        self.commented_names = None

    def line(self, number, stripped):
        """None for a header line; for the first sample, the split function."""
        scan = self.scan
        content, commented = _strip_comment(stripped)
        if self.waiting is not None:
            numbers = None if commented else header_lines.value_numbers(content)
            waiting, self.waiting = self.waiting, None
            if numbers is not None and len(numbers) > 3 and waiting.get("key") != "frequencies":
                numbers = None      # a line of samples, not a value
            if numbers is not None:
                self._values(number, waiting, numbers)
                return None
            scan.keep(waiting["text"])
        if not content:
            scan.skip("banner" if header_lines.is_banner(stripped) else "blank")
            return None
        found = header_lines.pairs(content)
        if len(found) == 1 and not found[0].value:
            if found[0].key and not header_lines.FREQUENCY_LABEL.match(found[0].key):
                self.waiting = dict(key=found[0].key, unit=found[0].unit,
                                    written=found[0].written, text=stripped, line=number)
                return None
            found = []
        if len(found) == 1 and header_lines.axis_fields(found[0]):
            axis, unit, fields = header_lines.axis_fields(found[0])
            self.waiting = dict(axis=axis, unit=unit, fields=fields,
                                written=found[0].written, text=stripped, line=number)
            return None
        if found:
            self._title_is_metadata()
            if len(found) == 1:
                found[0].text = stripped    # the line as written, comment mark and all
            self._pairs(number, found)
            return None
        if header_lines.is_banner(stripped):
            scan.skip("banner")
            return None
        alone = header_lines.key_only(content)
        if alone is not None:
            key, unit, _, written = alone
            self.waiting = dict(key=key, unit=unit, written=written, text=stripped,
                                line=number)
            return None
        if commented:
            names = [n for n in re.split(r"[\s,;]+", content) if n]
            if self.known_name is not None and len(names) >= 3 and \
                    all(self.known_name(n) for n in names):
                self.commented_names = (number, content)
            else:
                scan.keep(stripped)
            return None
        sample, labelled = _without_label(content)
        name, split = detect_separator(sample)
        fields = split(sample)
        comma = name != "comma"
        if _numeric(fields, comma) or _is_block_start(fields, comma):
            scan.separator = name
            self._names(split)
            return split
        self._title_is_metadata()
        self.pending_names = (number, content, stripped)
        return None

    def _title_is_metadata(self):
        if self.pending_names:
            self.scan.titles.append(self.pending_names[1])
            self.scan.keep(self.pending_names[2])
            self.pending_names = None

    def _names(self, split):
        scan = self.scan
        if self.pending_names:
            scan.names, scan.names_line = split(self.pending_names[1]), self.pending_names[0]
            if self.commented_names:
                scan.skip("column title")
        elif self.commented_names:
            line, content = self.commented_names
            scan.names_line = line
            scan.names = split(content) if len(split(content)) > 1 else content.split()

    def finish(self):
        if self.waiting is not None:
            self.scan.keep(self.waiting["text"])
            self.waiting = None

    def _pairs(self, number, found):
        scan = self.scan
        sweep = any(p.key in _SWEEP_KEYS for p in found)
        for pair in found:
            key = pair.key
            if key is None and sweep and pair.name in _POINT_WORDS:
                key = "frequency_count"
            if key is None:
                scan.keep(pair.text)
                scan.ignored.append(pair.written)
                close = header_lines.close_key(pair.name)
                if close:
                    scan.notes.append("header key %r (line %d) not understood, kept as "
                                      "metadata; did you mean %r?" % (pair.written, number,
                                                                      close))
                continue
            if not pair.value:
                scan.keep(pair.text)
                continue
            self._store(HeaderEntry(key, pair.value, number, pair.unit, pair.written))

    def _values(self, number, waiting, numbers):
        if "axis" in waiting:
            if len(numbers) != len(waiting["fields"]):
                self.scan.fail(number, "%s: expected %d numbers (%s), found %r" % (
                    waiting["written"], len(waiting["fields"]), " ".join(waiting["fields"]),
                    " ".join(numbers)))
            for name, value in zip(waiting["fields"], numbers):
                self._store(HeaderEntry("%s_%s" % (name, waiting["axis"]), value, number,
                                        waiting["unit"], "%s (%s)" % (waiting["written"], name)))
            return
        self._store(HeaderEntry(waiting["key"], " ".join(numbers), number, waiting["unit"],
                                waiting["written"]))

    def _store(self, entry):
        scan = self.scan
        table = scan.labels if header_lines.FREQUENCY_LABEL.match(entry.key) else scan.header
        before = table.get(entry.key)
        if before is not None:
            if before.value.strip().lower() == entry.value.strip().lower() and \
                    before.unit == entry.unit:
                return      # the same value in two sections of the header
            scan.fail(entry.line, "header key %r given twice (first on line %d, as %r)"
                      % (entry.written, before.line, before.value))
        table[entry.key] = entry


def _samples(scan, lines, first):
    """The samples from line `first` on (a 1-based line number), the trailer
    after them skipped."""
    split = None
    between = []            # text lines after a sample: a trailer unless samples follow
    if scan.separator == "white space":
        width = len(_split_space(_strip_comment(lines[first - 1])[0]))
        plain = sample_block.read(lines, first, width)
        if plain is not None:
            scan.rows, first = plain
            split = _split_space
    for number in range(first, len(lines) + 1):
        stripped = lines[number - 1].replace("\ufeff", "").strip()
        if not stripped:
            scan.skip("blank")
            continue
        content, commented = _strip_comment(stripped)
        if commented or not content:
            scan.skip("banner" if header_lines.is_banner(stripped) else "comment")
            continue
        sample, labelled = _without_label(content)
        if split is None:
            name, split = detect_separator(sample)
        fields = split(sample)
        comma = scan.comma_decimals
        if fields and not units.is_number(fields[0], comma) and \
                (scan.blocks or not scan.rows) and _is_block_start(fields, comma):
            _refuse_between(scan, between)
            scan.blocks.append(Block(fields[0], number, fields[1:]))
            continue
        if not _sample_like(fields, comma):
            if header_lines.is_banner(stripped):
                scan.skip("banner")
            else:
                between.append((number, content))
            continue
        _refuse_between(scan, between)
        scan.point_labels += labelled
        if scan.blocks:
            scan.blocks[-1].rows.append((number, fields))
        else:
            scan.rows.append((number, fields))
    if between:
        scan.skip("trailer", len(between))
    if not scan.rows and not scan.blocks:
        scan.fail(0, "no samples: expected lines of numbers after the header")


def _sample_like(fields, comma):
    """A line meant as a sample, well formed or not: a number first, and
    numbers in most of its fields."""
    return bool(fields) and units.is_number(fields[0], comma) and \
        2 * sum(units.is_number(f, comma) for f in fields) > len(fields)


def _refuse_between(scan, between):
    """A text line with samples after it is no trailer: it is malformed."""
    if not between:
        return
    number, content = between[0]
    if header_lines.pairs(content):
        scan.fail(number, "found the header line %r among the samples; header lines go "
                          "before the first sample" % content)
    width = len(scan.rows[0][1]) if scan.rows else len(scan.blocks[-1].x) + 1
    scan.fail(number, "expected a sample (%d numbers, %s-separated), found %r"
              % (width, scan.separator, content))
