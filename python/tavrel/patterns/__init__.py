"""Figures of a far-field map: where its beam points and where its phase centre lies."""

from .beam_pointing import BeamPointing, beam_pointing
from .phase_centre import PhaseCentre, phase_centre

__all__ = ["BeamPointing", "beam_pointing", "PhaseCentre", "phase_centre"]
