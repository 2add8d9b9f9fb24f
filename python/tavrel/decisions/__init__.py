"""The settings a careful engineer would choose for the data at hand, one
concept per module, shared by the command line, batch and tavrel.Session:

  time_convention  exp(+j omega t) or exp(-j omega t), by the radial phase test
  sample_weights   trapezoid or rectangle weights of the plane-wave sum
  stopping_rule    the source reconstruction stops at the noise (or a fallback)
  source_region    the sources confined to the antenna's estimated extent
  power_region     the power the samples determine on coarse scans
  channels         which field components were measured

Each decision is a record.Decision (value, reason, given or decided);
summary.json lists them under "decisions". Every one can be overridden.
"""

from .record import Decision, Decisions, given

__all__ = ["Decision", "Decisions", "given"]
