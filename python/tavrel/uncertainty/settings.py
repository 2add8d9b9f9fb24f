"""The options of the nominal transform, which every trial repeats."""

from dataclasses import dataclass


@dataclass(frozen=True)
class TransformSettings:
    """method: "pw" or "srm"; theta_count x phi_count directions of the map
    (signed theta -80 ... 80, phi 0 ... 180 degrees); input_power_dbm and
    reflection_db: for gain, realized gain, EIRP and efficiencies;
    reference_polarisation: Ludwig-3 reference (degrees; default the major
    axis at the peak); probe, probe_y: words of tavrel.probe.probe_from_word
    (None: no probe correction); weights: the plane-wave sum's weights with a
    probe; stopping_rule, noise_level (V/m), source_region (mm),
    source_divisor and maximum_iterations: the source reconstruction's;
    library: where the libraries are."""

    method: str = "pw"
    theta_count: int = 161
    phi_count: int = 181
    input_power_dbm: float = None
    reflection_db: float = None
    reference_polarisation: float = None
    probe: str = None
    probe_y: str = None
    weights: str = None
    stopping_rule: str = None
    noise_level: float = None
    source_region: tuple = None
    source_divisor: int = None
    library: str = None
    maximum_iterations: int = None

    def record(self):
        from dataclasses import asdict
        return {k: (list(v) if isinstance(v, tuple) else v) for k, v in asdict(self).items()}
