"""The header lines of a scanner file: which keys this package reads, how
their names are spelt, and how a line splits into `key = value` pairs.

A line may hold one pair or several separated by tabs, in any of the common
spellings: `key = value`, `key: value`, `Key (unit): value`,
`Key (unit) (axis): value`, `key_unit = value`, or `key<TAB>value` for a
known key. A key without a value (`# number of frequency`) takes its value
from the next line; a key whose value names what the next line holds
(`Y scan axis [mm] : start stop delta`) takes those values from it. Section
banners (`### COPOL - s12 ###`, `==========`) hold no value.
"""

import difflib
import re
from dataclasses import dataclass

from . import units

# Canonical header keys and the spellings taken for them (after lower-casing,
# a unit such as _mm or (GHz) removed, an axis such as (x) appended as _x,
# and spaces, dots and dashes made '_').
HEADER_KEYS = {
    "frequency": ("frequency", "freq", "f", "frequency_of_measurement", "test_frequency",
                  "cw_frequency"),
    "frequencies": ("frequencies", "frequency_list", "freqs", "frequency_points_list",
                    "each_frequencies", "each_frequency", "list_of_frequencies"),
    "start_frequency": ("start_frequency", "frequency_start", "start_freq", "freq_start",
                        "fstart"),
    "stop_frequency": ("stop_frequency", "frequency_stop", "stop_freq", "freq_stop", "fstop"),
    "frequency_count": ("frequency_count", "frequency_points", "number_of_frequencies",
                        "number_of_frequency", "sweep_points", "freq_points",
                        "number_of_frequency_points"),
    "count_x": ("count_x", "nx", "points_x", "x_points", "samples_x", "number_x",
                "number_of_points_x"),
    "count_y": ("count_y", "ny", "points_y", "y_points", "samples_y", "number_y",
                "number_of_points_y"),
    "step_x": ("step_x", "dx", "x_step", "spacing_x", "x_spacing", "delta_x", "increment_x",
               "x_delta", "x_increment"),
    "step_y": ("step_y", "dy", "y_step", "spacing_y", "y_spacing", "delta_y", "increment_y",
               "y_delta", "y_increment"),
    "start_x": ("start_x", "x_start", "x_begin", "begin_x", "first_x", "x_first"),
    "start_y": ("start_y", "y_start", "y_begin", "begin_y", "first_y", "y_first"),
    "stop_x": ("stop_x", "x_stop", "x_end", "end_x", "last_x", "x_last"),
    "stop_y": ("stop_y", "y_stop", "y_end", "end_y", "last_y", "y_last"),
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
    "data_format": ("data_format", "sample_format", "format_of_data", "sample_data_format"),
}
KEY_OF = {alias: key for key, aliases in HEADER_KEYS.items() for alias in aliases}
UNIT_WORDS = set(units.LENGTH_MM) | set(units.FREQUENCY_HZ) | {
    "db", "deg", "rad", "degrees", "radians", "v_m"}
FREQUENCY_LABEL = re.compile(r"^f(\d+)$")
_WORDS = re.compile(r"[a-z0-9µ]+")
_BRACKETS = re.compile(r"[\(\[]\s*([^\)\]]*?)\s*[\)\]]")
# A distance between the antennas, however a range's software words it.
_DISTANCE = {"dist", "distance", "separation"}
_BETWEEN = {"tx", "rx", "aut", "probe", "antenna", "antennas", "between", "scan", "plane",
            "measurement"}
# Words that say what the values of the next line are.
AXIS_FIELDS = {"start": "start", "begin": "start", "from": "start", "min": "start",
               "stop": "stop", "end": "stop", "to": "stop", "max": "stop",
               "delta": "step", "step": "step", "increment": "step", "pitch": "step",
               "spacing": "step"}
BANNER_MARKS = "#=*~-_+"
WORD_KEYS = {"amplitude", "phase", "length_unit", "field_unit", "antenna", "component",
             "data_format"}


@dataclass
class Pair:
    written: str        # the key as the file spells it
    value: str
    key: str = None     # canonical key, 'f1'.. for a frequency label, or None if unknown
    unit: str = ""      # unit written in the key
    name: str = ""      # normalised spelling
    text: str = ""      # the pair as written, for the metadata


def normalise_key(written):
    """(canonical key or None, unit written in the key, normalised spelling)."""
    text = written.strip().strip('"').lower().replace("v/m", "v_m")
    unit, axes, extra = "", [], []
    for group in _BRACKETS.findall(text):
        word = group.strip().lower()
        if word in ("x", "y", "z"):
            axes.append(word)
        elif word in UNIT_WORDS or word in ("hz", "deg", "°"):
            unit = unit or word
        else:
            extra += _WORDS.findall(word)
    text = _BRACKETS.sub(" ", text)
    words = _WORDS.findall(text) + extra
    if len(words) > 1 and words[-1] in UNIT_WORDS and not unit:
        unit = words.pop()
    name = "_".join(words + axes)
    if FREQUENCY_LABEL.match(name):
        return name, unit, name
    key = KEY_OF.get(name)
    if key is None and not axes and set(words) & _DISTANCE and set(words) & _BETWEEN:
        key = "scan_distance"
    return key, unit, name


def close_key(name):
    """A known spelling that `name` is probably a slip of, or None. A name
    that holds a known one whole (`aut_polarization`), or differs from it
    by its axis only (`points_z`, `distance_x`), is another key, no slip."""
    close = difflib.get_close_matches(name, list(KEY_OF), n=1, cutoff=0.85)
    if not close:
        return None
    bare = re.sub(r"_[xyz]$", "", name)
    if close[0] in name or re.sub(r"_[xyz]$", "", close[0]) == bare or bare in KEY_OF:
        return None
    return close[0]


def is_banner(stripped):
    """A section banner: `### COPOL - s12 ###`, `==== RESULT ====`, `*****`."""
    if len(stripped) >= 3 and all(c in BANNER_MARKS or c.isspace() for c in stripped):
        return True
    match = re.match(r"^([%s]{2,})(.*?)([%s]{2,})$" % (re.escape(BANNER_MARKS),
                                                       re.escape(BANNER_MARKS)), stripped)
    return bool(match and match.group(2).strip())


def _strip_marks(text):
    return text.strip().strip(BANNER_MARKS).strip()


def pairs(content):
    """The `key = value` / `key: value` pairs of a line (without a comment
    mark): several when tabs separate them; [] for a line without one."""
    content = _strip_marks(content) if len(content) > 1 and content[0] in BANNER_MARKS \
        and content[1] in BANNER_MARKS else content
    segments = [s.strip() for s in content.split("\t") if s.strip()]
    found = []
    for segment in segments:
        pair = _split_pair(segment)
        if pair is None:
            break
        found.append(pair)
    if found and len(found) == len(segments):
        return [_known(Pair(k, v, text=t)) for k, v, t in found]
    # `key<TAB>value`, `key;value`, `key,value` for a known key.
    for delimiter in ("\t", ";", ","):
        fields = [f.strip() for f in content.split(delimiter)]
        while fields and not fields[-1]:
            fields.pop()    # spreadsheets pad header lines with empty cells
        if delimiter in content and len(fields) == 2 and normalise_key(fields[0])[0] and \
                _value_like(normalise_key(fields[0])[0], fields[1]):
            return [_known(Pair(fields[0], fields[1], text=content))]
    if len(found) == 1 and len(segments) == 1:
        return [_known(Pair(*found[0][:2], text=found[0][2]))]
    return []


def _value_like(key, value):
    """Whether the second field of `key<TAB>value` is a value of that key:
    a quantity, or one word for the keys that take a word."""
    if units.parse_quantity(value, decimal_comma=True) is not None:
        return True
    return key in WORD_KEYS and re.fullmatch(r"[\w/°.-]+", value.strip()) is not None


def _split_pair(segment):
    """(key, value, text) of `key = value` or `key: value`, or None."""
    for mark in ("=", ":"):
        key, found, value = segment.partition(mark)
        if not found or not key.strip() or len(key) > 60:
            continue
        if mark == ":" and "=" in segment:
            continue
        if any(c in key for c in ",;") and not _BRACKETS.search(key):
            continue
        return key.strip(), _strip_marks(value) if value.strip()[-1:] in "#=*" else \
            value.strip(), segment
    return None


def _known(pair):
    pair.key, pair.unit, pair.name = normalise_key(pair.written)
    return pair


def key_only(content):
    """(key, unit, name) of a line that is a known key without its value
    (`# number of frequency`, `Frequency (GHz)`), or None."""
    text = _strip_marks(content).rstrip(":=").strip()
    if not text or len(text) > 60 or units.is_number(text):
        return None
    key, unit, name = normalise_key(text)
    return (key, unit, name, text) if key and not FREQUENCY_LABEL.match(key) else None


def axis_fields(pair):
    """For `Y scan axis [mm] : start stop delta`: (axis, unit, [field per
    value of the next line]), or None for any other pair."""
    words = _WORDS.findall(pair.value.lower())
    if not words or any(w not in AXIS_FIELDS for w in words):
        return None
    axes = {w for w in _WORDS.findall(_BRACKETS.sub(" ", pair.written.lower()))
            if w in ("x", "y")}
    if len(axes) != 1:
        return None
    return axes.pop(), normalise_key(pair.written)[1], [AXIS_FIELDS[w] for w in words]


def value_numbers(content):
    """The numbers of a value line (`-525 525 28.5`, `5`), or None if it
    holds anything else."""
    fields = [f for f in re.split(r"[\s,;]+", content.strip()) if f]
    if not fields or not all(units.is_number(f) for f in fields):
        return None
    return fields
