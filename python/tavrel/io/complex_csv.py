"""A plain complex far-field CSV: one row per direction with the real and
imaginary parts of E_theta and E_phi (r E exp(jkr), volts), preceded by
"# key = value" lines (frequency, radiated power, whether the phase is
absolute). Numbers are printed with the shortest text that reads back to
the same double, so a round trip is exact."""

import io
from pathlib import Path

import numpy as np

from ..errors import MeasurementFileError
from ..patterns.far_components import FarFieldComponents
from .output_file import write_text

COLUMNS = ("theta_deg", "phi_deg", "e_theta_re_v", "e_theta_im_v", "e_phi_re_v", "e_phi_im_v")


def write_complex_csv(path, far, label=""):
    write_text(path, complex_csv_text(far, label))


def complex_csv_text(far, label=""):
    """The text of a complex far-field CSV of FarFieldComponents."""
    t, p = np.meshgrid(far.theta_deg, far.phi_deg, indexing="ij")
    rows = np.column_stack([t.ravel(), p.ravel(), far.e_theta.real.ravel(),
                            far.e_theta.imag.ravel(), far.e_phi.real.ravel(),
                            far.e_phi.imag.ravel()])
    out = io.StringIO()
    out.write("# tavrel complex far field%s\n" % (": " + label.replace("\n", " ")
                                                  if label else ""))
    out.write("# frequency_hz = %r\n" % float(far.frequency))
    out.write("# radiated_power_w = %r\n" % float(far.radiated_power_w))
    out.write("# absolute_phase = %s\n" % ("true" if far.absolute_phase else "false"))
    out.write("# theta_count = %d\n# phi_count = %d\n" % far.shape)
    out.write(",".join(COLUMNS) + "\n")
    for row in rows.tolist():
        out.write(",".join(repr(v) for v in row) + "\n")
    return out.getvalue()


def read_complex_csv(path):
    """FarFieldComponents of a file written by write_complex_csv."""
    path = Path(path)
    header, rows, names_line = {}, [], None
    with path.open() as source:
        for number, line in enumerate(source, 1):
            text = line.strip()
            if not text:
                continue
            if text.startswith("#"):
                if "=" in text:
                    key, value = text[1:].split("=", 1)
                    header[key.strip()] = (value.strip(), number)
                continue
            if names_line is None:
                if tuple(f.strip() for f in text.split(",")) != COLUMNS:
                    raise MeasurementFileError(path, number, "expected the column names %s"
                                               % ",".join(COLUMNS))
                names_line = number
                continue
            fields = text.split(",")
            if len(fields) != len(COLUMNS):
                raise MeasurementFileError(path, number, "expected %d numbers, found %d"
                                           % (len(COLUMNS), len(fields)))
            try:
                rows.append([float(f) for f in fields])
            except ValueError:
                raise MeasurementFileError(path, number, "expected numbers, found %r"
                                           % text) from None
    for key in ("frequency_hz", "radiated_power_w", "theta_count", "phi_count"):
        if key not in header:
            raise MeasurementFileError(path, 0, "the header lacks %s" % key)
    try:
        shape = int(header["theta_count"][0]), int(header["phi_count"][0])
    except ValueError:
        raise MeasurementFileError(path, header["theta_count"][1], "expected whole counts")
    if len(rows) != shape[0] * shape[1]:
        raise MeasurementFileError(path, 0, "expected %d x %d rows, found %d"
                                   % (shape[0], shape[1], len(rows)))
    values = np.array(rows).reshape(shape[0], shape[1], len(COLUMNS))
    return FarFieldComponents(float(header["frequency_hz"][0]), values[:, 0, 0], values[0, :, 1],
                              values[..., 2] + 1j * values[..., 3],
                              values[..., 4] + 1j * values[..., 5],
                              float(header["radiated_power_w"][0]),
                              header.get("absolute_phase", ("true",))[0] == "true")
