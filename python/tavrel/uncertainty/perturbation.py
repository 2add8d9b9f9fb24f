"""One trial scan: every term of the model that acts in this trial, applied
to the measured scan in the order the signal meets them.

1. The field the probe sees: the field at the displaced probe position
   (perturb_position), plus the multiply reflected wave
   (perturb_reflections), both from the measured scan's spectrum.
2. The probe: its cross-polar response and its pattern error
   (perturb_probe).
3. Factors on each sample: cable flexing, drift, receiver non-linearity,
   amplitude and phase noise, probe gain and mismatch.
4. Additive terms: leakage, then additive noise.

Each term draws from its own Generator (trials.generators), so a term's
draws are the same whether it acts alone (the budget) or with the others.
"""

from . import (perturb_cable, perturb_drift, perturb_noise, perturb_position, perturb_probe,
               perturb_receiver, perturb_reflections)

_FACTORS = (
    ("probe_polarisation", perturb_probe.polarisation),
    ("cable", perturb_cable.flexing),
    ("drift_linear", perturb_drift.linear),
    ("drift_walk", perturb_drift.walk),
    ("drift_tie_scan", perturb_drift.tie_scan),
    ("receiver_nonlinearity", perturb_receiver.nonlinearity),
    ("noise_amplitude", perturb_noise.amplitude),
    ("noise_phase", perturb_noise.phase),
    ("probe_gain", perturb_probe.gain),
    ("probe_mismatch", perturb_probe.mismatch),
    ("receiver_leakage", perturb_receiver.leakage),
    ("noise_additive", perturb_noise.additive),
)


class Perturbation:
    """The trial scans of one measured scan (a PerturbationContext)."""

    def __init__(self, context, terms):
        self.context = context
        self.terms = tuple(terms)
        self.position = None
        if any(t in perturb_position.POSITION_TERMS for t in self.terms):
            self.position = perturb_position.PositionErrors(context)

    def scan(self, generators):
        """(vx, vy) of one trial; generators: term name -> numpy Generator,
        for the terms of this trial."""
        c = self.context
        vx, vy = c.vx.copy(), c.vy.copy()
        if self.position is not None and any(t in generators
                                             for t in perturb_position.POSITION_TERMS):
            change = self.position.change(*perturb_position.displacements(c, generators))
            vx += change[0]
            vy += change[1]
        if "reflections" in generators:
            change = perturb_reflections.change(c, generators["reflections"])
            vx += change[0]
            vy += change[1]
        if "probe_pattern" in generators:
            change = perturb_probe.pattern_change(c, generators["probe_pattern"])
            vx += change[0]
            vy += change[1]
        for name, apply in _FACTORS:
            if name in generators:
                vx, vy = apply(c, vx, vy, generators[name])
        return vx, vy
