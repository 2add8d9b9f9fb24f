"""A measured gain and every factor that went into it."""

from dataclasses import dataclass, field


@dataclass
class GainResult:
    """method: "comparison" or "insertion". gain_dbi: the gain at the beam
    peak (the power radiated per solid angle over the power the antenna
    accepts); realized_gain_dbi: the gain times 1 - |G_aut|^2 (against the
    reference impedance). factors: name -> dB of every term of the formula,
    in the order they are added; formula: that sum written out."""

    method: str
    frequency_hz: float
    gain_dbi: float
    realized_gain_dbi: float
    peak_theta_deg: float
    peak_phi_deg: float
    factors: dict = field(default_factory=dict)
    formula: str = ""
    sources: dict = field(default_factory=dict)

    def as_dict(self):
        return {"method": self.method, "frequency_hz": self.frequency_hz,
                "gain_dbi": self.gain_dbi, "realized_gain_dbi": self.realized_gain_dbi,
                "peak_theta_deg": self.peak_theta_deg, "peak_phi_deg": self.peak_phi_deg,
                "factors_db": dict(self.factors), "formula": self.formula,
                "sources": dict(self.sources)}

    def line(self):
        return ("%s gain at %.6g GHz: %.2f dBi, realized %.2f dBi (peak at theta %.2f, phi %.2f "
                "deg)" % (self.method, self.frequency_hz / 1e9, self.gain_dbi,
                          self.realized_gain_dbi, self.peak_theta_deg, self.peak_phi_deg))
