"""What the columns of a scanner file hold: the table of samples and its
column names (the file's, --columns, or the default layout), which columns
hold the positions, the frequency and the field, and each field column's
component and frequency. Every function takes the file's ScanReading."""

from . import column_mapping, pair_rows, row_layout, units

FIELD_ROLES = ("amplitude", "phase", "real", "imag")


def table(state):
    """(names, rows [(line, fields)], cell line numbers or None, layout)."""
    scan = state.scan
    if scan.blocks:
        return row_layout.as_samples(scan)
    if pair_rows.applies(state):
        return pair_rows.as_samples(state)
    names = None
    if state.options.columns:
        names = [c.name for c in column_mapping.explicit_columns(state.options.columns)]
        if scan.names:
            state.notes.append("column names of the file (line %d) replaced by --columns"
                               % scan.names_line)
    elif scan.names and (_understood(scan.names) or _defaults(state) is None):
        names = scan.names
    else:
        if scan.names:
            # Column titles that name no positions or field (`Pos. S12 ...`):
            # read as the layout without names, if one fits.
            scan.skip("column title")
            state.notes.append("column titles on line %d not understood: skipped"
                               % scan.names_line)
        first_line, first = scan.rows[0]
        names = column_mapping.default_names(len(first),
                                             len(state.header_values.frequencies()))
        if names is None:
            state.fail(first_line, "no column-name row before the first sample, and %d "
                                  "fields per line fit no layout without one; expected a "
                                  "row of column names (e.g. x_mm,y_mm,amp_x_dB,"
                                  "phase_x_deg,amp_y_dB,phase_y_deg) or --columns; for one "
                                  "scan row per line, the grid's start, stop and step lines "
                                  "or --step and --first-position"
                       % len(first))
        state.notes.append("no column names in the file: read as %s" % ", ".join(names))
    return names, scan.rows, None, "one sample per line"


def _understood(names):
    """Whether column names say anything of the positions or the field; if
    not, they are titles."""
    roles = {c.role for c in column_mapping.parse_columns(names)}
    return bool(roles & ({"x", "y"} | set(FIELD_ROLES)))


def _defaults(state):
    first = state.scan.rows[0][1]
    return column_mapping.default_names(len(first), len(state.header_values.frequencies()))


def map_columns(state, names):
    columns = column_mapping.parse_columns(names)
    roles = {}
    for c in columns:
        if c.role in ("x", "y", "z", "frequency", "point"):
            if c.role in roles:
                state.fail(state.scan.names_line, "two columns hold %s: %r and %r"
                           % (c.role, roles[c.role].name, c.name))
            roles[c.role] = c
    ignored = [c.name for c in columns if c.role in ("unknown", "skip")]
    fields = [c for c in columns if c.role in FIELD_ROLES]
    for axis in ("x", "y"):
        if axis not in roles:
            state.fail(state.scan.names_line, "no column holds the %s position; the columns "
                       "are %s. Name it (e.g. %s_mm) or give --columns"
                       % (axis, ", ".join(repr(n) for n in names), axis))
    if not fields:
        state.fail(state.scan.names_line, "no column holds the field: expected amplitude "
                   "and phase (e.g. amp_x_dB, phase_x_deg) or real and imaginary parts "
                   "(e.g. Re(Ex), Im(Ex)); the columns are %s%s"
                   % (", ".join(repr(n) for n in names),
                     "; not understood: %s" % ", ".join(ignored) if ignored else ""))
    stated = {roles[a].unit for a in ("x", "y") if roles[a].unit}
    if len(stated) > 1:
        state.fail(state.scan.names_line, "the x and y columns state different units (%s)"
                   % " and ".join(sorted(stated)))
    state.column_length = stated.pop() if stated else None
    return columns, roles, fields, ignored


def resolve_components(state, fields):
    unnamed = [c for c in fields if c.component is None]
    if not unnamed:
        return
    component = state.options.component or state.header_values.choice(
        "component", {"x": "x", "ex": "x", "y": "y", "ey": "y"}, ("x", "y"), "--component")
    if component is None:
        state.fail(state.scan.names_line, "the columns %s do not say which field component "
                   "they hold; state it with --component x|y or a header line "
                   "'component = x'" % ", ".join(repr(c.name) for c in unnamed))
    if len(unnamed) != len(fields):
        state.fail(state.scan.names_line, "some field columns name their component and "
                   "some (%s) do not" % ", ".join(repr(c.name) for c in unnamed))
    for c in unnamed:
        c.component = component
    state.sources["component"] = "option" if state.options.component else "header"
    state.notes.append("field component E%s: %s" % (
        component, "option" if state.options.component else "header"))


def resolve_frequencies(state, fields, has_column):
    """Each field column's frequency (Hz), or None for a single one."""
    header = state.header_values.frequencies()
    occurrences = {}
    for c in fields:
        if c.frequency is None and c.label is None:
            k = occurrences.get((c.role, c.component), 0)
            occurrences[(c.role, c.component)] = k + 1
            c.order = k
    repeated = max(occurrences.values(), default=0) > 1
    for c in fields:
        if c.frequency is not None:
            continue
        if c.label is not None:
            entry = state.scan.labels.get(c.label)
            n = int(c.label[1:])
            if entry is not None:
                c.frequency = state.header_values.parse(entry, entry.value, "frequency")[0]
            elif 1 <= n <= len(header):
                c.frequency = header[n - 1]
            else:
                state.fail(state.scan.names_line, "column %r names frequency %s, but the "
                           "header lists %d frequencies and has no line '%s = ...'"
                           % (c.name, c.label, len(header), c.label))
        elif repeated:
            if len(header) != max(occurrences.values()):
                state.fail(state.scan.names_line, "the field columns repeat %d times, so "
                           "they hold %d frequencies, but the header lists %d; expected "
                           "a header line such as 'frequencies = 9, 10, 11 GHz'"
                           % (max(occurrences.values()), max(occurrences.values()),
                             len(header)))
            c.frequency = header[c.order]
    carried = [c for c in fields if c.frequency is not None]
    if carried and len(carried) != len(fields):
        state.fail(state.scan.names_line, "some field columns name a frequency and some "
                   "(%s) do not" % ", ".join(repr(c.name) for c in fields
                                            if c.frequency is None))
    if carried and has_column:
        state.fail(state.scan.names_line, "the file has a frequency column and field "
                                        "columns that name their frequency")


def groups(state, fields):
    """{frequency or None: {component: {role: Column}}}, each complete."""
    groups = {}
    for c in fields:
        slot = groups.setdefault(c.frequency, {}).setdefault(c.component, {})
        if c.role in slot:
            state.fail(state.scan.names_line, "two columns hold the %s of E%s%s: %r and %r"
                       % (c.role, c.component, " at " + units.format_frequency(c.frequency)
                         if c.frequency else "", slot[c.role].name, c.name))
        slot[c.role] = c
    forms = set()
    for frequency, components in groups.items():
        for component, slot in components.items():
            form = ("amplitude", "phase") if {"amplitude", "phase"} & set(slot) \
                else ("real", "imag")
            missing = [r for r in form if r not in slot]
            if missing or len(slot) != 2:
                have = ", ".join(repr(c.name) for c in slot.values())
                state.fail(state.scan.names_line, "the columns %s need a matching %s column "
                           "of E%s (expected amplitude with phase, or real with imaginary)"
                           % (have, " and ".join(missing) or "pair", component))
            forms.add(form)
    sets = {tuple(sorted(c)) for c in groups.values()}
    if len(sets) > 1:
        state.fail(state.scan.names_line, "the frequencies do not all hold the same field "
                                        "components")
    return groups, forms
