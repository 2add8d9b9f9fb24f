"""Absolute gain from near-field scans whose field is a receiver's ratio:
by comparison with a reference antenna of known gain, and by insertion
with a probe of known gain; the mismatch factors, gain tables against
frequency and the network analyser's files they come from."""

from .comparison import comparison_gain
from .gain_result import GainResult
from .gain_table import GainTable, gain_table_from_word, read_gain_table
from .insertion import insertion_gain
from .mismatch import mismatch_factor
from .vna_files import Reflection, read_network_parameter, reflection_from_word, thru_from_word

__all__ = ["comparison_gain", "insertion_gain", "GainResult", "GainTable", "gain_table_from_word",
           "read_gain_table", "mismatch_factor", "Reflection", "read_network_parameter",
           "reflection_from_word", "thru_from_word"]
