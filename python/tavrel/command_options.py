"""Command-line options that several commands share (transform, gain,
batch, uncertainty), declared once so that their names, defaults and help
stay the same everywhere."""

METHOD_HELP = "pw: plane-wave integration (default); srm: source reconstruction"


def add_method_and_directions(p):
    """--method and the far-field map's --theta-count and --phi-count."""
    p.add_argument("--method", choices=("pw", "srm"), default="pw", help=METHOD_HELP)
    p.add_argument("--theta-count", type=int, default=161, help="theta samples, -80..80 deg")
    p.add_argument("--phi-count", type=int, default=181, help="phi samples, 0..180 deg")


def add_input_power(p, what="gains, EIRP and efficiencies"):
    """--input-power (dBm; `what` says what it gives) and --reflection (dB)."""
    p.add_argument("--input-power", type=float, metavar="DBM",
                   help="power fed to the antenna: " + what)
    p.add_argument("--reflection", type=float, metavar="DB",
                   help="input reflection, 20 log10 |Gamma| (negative); default matched")


def add_time_convention(p):
    """--time-convention: +jwt or -jwt; without it each scan's is decided by
    the radial phase test (tavrel.decisions.time_convention)."""
    p.add_argument("--time-convention", choices=("+jwt", "-jwt"),
                   help="time factor of the data's phases: +jwt or -jwt, written "
                        "--time-convention=-jwt (default: decided for each scan by the radial "
                        "phase test, +jwt where it is inconclusive); outputs stay +jwt")
