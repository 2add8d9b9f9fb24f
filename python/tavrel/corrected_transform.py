"""The probe-corrected transformation of a measurement with either method,
for the package: the transformation of `transform --probe`
(tavrel.transform_options.run on one Session), and the scan's checks
(tavrel.scan_checks) under their earlier home."""

from .scan_checks import TIME_CONVENTIONS, ScanChecks, scan_checks  # noqa: F401
from .transform_options import TransformOptions, run


def corrected_transform(measurement, method="pw", probe="ideal", probe_y=None,
                        time_convention=None, antenna_size=None, noise_level_db=None,
                        rule=None, weights=None, source_divisor=None,
                        theta_count=161, phi_count=181, progress=False, **options):
    """Probe-corrected far field of a NearFieldMeasurement, as a
    tavrel.transform.Transformation (its far_field knows its frequency; its
    warnings are the scan checks'). probe, probe_y: a tavrel.probe.Probe or
    a word of probe_from_word ("ideal", "oewg:WR90", a pattern file);
    probe_y defaults to the x-channel probe turned +90 degrees.
    time_convention: "+jwt" or "-jwt" (the data are conjugated; every output
    stays exp(+j omega t)), a tavrel.decisions.Decision, or None to decide.
    antenna_size (and antenna_centre, in options): (x, y) mm for the valid
    angle (else estimated) and, given, the region of the source
    reconstruction's sources. noise_level_db: rms noise of a sample relative
    to the largest. rule: the stopping rule, by the field library's names;
    weights: the plane-wave sum's (default decided). options: any other
    field of TransformOptions (antenna_centre, cut_phi_deg, input_power_dbm,
    reference_polarisation, library, threads). Its `decisions` say what was
    decided and why."""
    settings = TransformOptions(method=method, theta_count=theta_count, phi_count=phi_count,
                                probe=probe or "ideal", probe_y=probe_y,
                                time_convention=time_convention, antenna_size=antenna_size,
                                noise_level_db=noise_level_db, stopping_rule=rule,
                                weights=weights, source_divisor=source_divisor, **options)
    return run(measurement, settings, progress=progress, library_outputs=False).transformation
