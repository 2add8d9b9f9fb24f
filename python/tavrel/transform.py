"""A whole transformation of a measurement with one library, and its files."""

from dataclasses import dataclass, field
from pathlib import Path

from ._version import __version__ as VERSION
from .gain import field_unit
from .io import export
from .patterns import beam_figures, far_components
from .patterns.centre_and_pointing import centre_and_pointing_summary
from .session import Session

EXPORT_FORMATS = ("grd", "cut", "csv")


@dataclass
class Transformation:
    measurement: object
    far_field: object
    cut: object = None
    parameters: object = None
    input_power_dbm: float = None
    reflection_db: float = None
    decisions: object = None
    warnings: list = field(default_factory=list)   # the scan checks' (transform_options)

    @property
    def method(self):
        return self.far_field.method

    def summary(self, extra=None):
        info = {"frequency_hz": self.measurement.frequency,
                "scan": "%d x %d samples, steps %g x %g mm, %g mm from the antenna"
                        % (self.measurement.count_x, self.measurement.count_y,
                           self.measurement.step_x, self.measurement.step_y,
                           self.measurement.scan_distance),
                "field_unit": self.measurement.field_unit}
        if self.measurement.antenna:
            info["antenna"] = self.measurement.antenna
        if getattr(self.measurement, "read_info", None) is not None:
            info["read"] = self.measurement.read_info.as_dict()
        if self.cut is not None:
            info["cut_phi_deg"] = self.cut.phi
            info["cut_input_power_dbm"] = self.cut.input_power_dbm
            info["cut_seconds"] = self.cut.elapsed
        info["product"] = {"name": "tavrel", "version": VERSION}
        if self.decisions is not None:
            info["decisions"] = self.decisions.as_dict()
        try:
            info["pattern"] = beam_figures.figures(self.components(),
                                                   self.far_field.reference_polarisation,
                                                   self.far_field.single_channel)
        except ValueError:  # a map without a single number (all NaN) has no figures
            info["pattern"] = None
        if self.parameters is not None:
            warnings = beam_figures.efficiency_warnings(self.parameters)
            if warnings:
                info["warnings"] = warnings
        extra = dict(extra or {})
        # Warnings of both kinds (the parameters', the caller's) are kept.
        if "warnings" in extra:
            extra["warnings"] = info.get("warnings", []) + list(extra["warnings"])
        info.update(extra)
        info.update(centre_and_pointing_summary(self.far_field, self.measurement.frequency))
        summary = export.summary(self.far_field, self.parameters, self.input_power_dbm,
                                 self.reflection_db, info)
        return field_unit.relabel_summary(summary, self.measurement.field_unit)

    def components(self):
        """The complex far field (far_components.FarFieldComponents)."""
        return far_components.from_far_field(self.far_field, self.measurement.frequency)


def transform(measurement, method="pw", theta_count=161, phi_count=181, cut_phi_deg=None,
              input_power_dbm=None, reflection_db=None, reference_polarisation=None,
              library=None, progress=False, library_outputs=True, stopping_rule=None,
              noise_level=None, source_region=None, threads=None, probe=None, probe_y=None,
              **choices):
    """Far-field map (and optionally a gain cut and the parameters) of a
    NearFieldMeasurement. Without an input power the cut is normalised to the
    radiated power, so that it shows the directivity. library_outputs: also
    run the map library for its own outputs (the library_* columns).
    stopping_rule, noise_level: the source reconstruction's (Session);
    source_region: (x_min, x_max, y_min, y_max) mm, its sources' region
    (Session.set_source_region); threads: the field library's threads
    (Session; default its own). choices: the other settings that Session
    otherwise decides from the data (time_convention, weights,
    source_divisor, antenna_size, antenna_centre, power_region,
    confine_sources) and its solver options (maximum_iterations, ...); the
    result's `decisions` says what was used and why. probe, probe_y: the
    probes whose outputs the measurement holds (Session.set_probe)."""
    with Session(method, library=library, progress=progress, stopping_rule=stopping_rule,
                 noise_level=noise_level, threads=threads, **choices) as session:
        session.load(measurement)
        if probe is not None or probe_y is not None:
            session.set_probe(probe if probe is not None else "ideal", probe_y)
        if source_region is not None:
            session.set_source_region(source_region)
        far = session.far_field(theta_count, phi_count, reference_polarisation,
                                library_outputs=library_outputs)
        cut = parameters = None
        if cut_phi_deg is not None:
            power = far.radiated_power_dbm if input_power_dbm is None else input_power_dbm
            cut = session.cut(cut_phi_deg, theta_count, power, reference_polarisation,
                              library_outputs=library_outputs)
        if input_power_dbm is not None:
            parameters = session.parameters(far, input_power_dbm, reflection_db)
        made = session.decisions
    return Transformation(measurement, far, cut, parameters, input_power_dbm, reflection_db,
                          made)


def write_outputs(result, directory, exact=None, exact_cut=None, extra=None,
                  valid_angle_deg=None, formats=(), grd_grid="theta-phi"):
    """CSV, JSON and PNG files of a transformation in `directory`; returns
    the paths written. exact: the exact directivity map on the same grid;
    exact_cut: (theta_deg, gain_dbi) of the exact gain cut; valid_angle_deg:
    the scan's valid angle, marked on every plot. formats: any of
    "grd", "cut", "csv" for the complex far field as far_field.grd (GRASP
    theta-phi grid, or u-v for grd_grid "u-v"), far_field.cut (GRASP polar
    cuts), far_field_complex.csv."""
    from .plots import far_field as plot  # matplotlib: only where figures are drawn
    from .plots.in_parallel import Figures
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    far = result.far_field
    label = figure_label(result.measurement, far.method)
    paths = [directory / "far_field.csv", directory / "summary.json",
             directory / "directivity_map.png", directory / "principal_cuts.png"]
    # The figures are drawn side by side while the files are written.
    figures = Figures()
    figures.add(plot.directivity_map, far, paths[2], valid_angle_deg=valid_angle_deg,
                label=label)
    figures.add(plot.principal_cuts, far, paths[3], exact=exact, label=label,
                valid_angle_deg=valid_angle_deg)
    if not far.single_channel:   # one channel measured: no ellipse to draw
        paths.append(directory / "axial_ratio.png")
        figures.add(plot.axial_ratio_map, far, paths[-1], valid_angle_deg=valid_angle_deg,
                    label=label)
    if result.cut is not None:
        paths += [directory / "cut.csv", directory / "gain_cut.png"]
        figures.add(plot.gain_cut, result.cut, paths[-1], exact=exact_cut,
                    valid_angle_deg=valid_angle_deg, label=label)
    figures.start()
    try:
        export.write_far_field_csv(paths[0], far, valid_angle_deg)
        export.write_summary_json(paths[1], result.summary(extra))
        if result.cut is not None:
            export.write_cut_csv(paths[-2], result.cut)
    finally:
        figures.wait()
    paths += write_exports(result, directory, formats, grd_grid)
    return paths


def figure_label(measurement, method):
    """What a figure's title names: the measurement's file (or, for one made
    in memory, its antenna), its frequency and the method."""
    from .plots.far_field import describe
    info = getattr(measurement, "read_info", None)
    name = getattr(info, "path", None) if info is not None else None
    name = Path(name).name if name else (measurement.antenna or "measurement")
    return describe(name, measurement.frequency, method)


def write_exports(result, directory, formats, grd_grid="theta-phi"):
    """The complex far field in each of `formats`; returns the paths."""
    from .io import complex_csv, grasp
    paths = []
    components = result.components() if formats else None
    label = "%s, %s" % (result.method, result.measurement.antenna or "measurement")
    for name in dict.fromkeys(formats):
        if name == "grd":
            path = Path(directory) / "far_field.grd"
            grasp.write_grd(path, components, label, grid=grd_grid)
        elif name == "cut":
            path = Path(directory) / "far_field.cut"
            grasp.write_cut(path, components, label)
        elif name == "csv":
            path = Path(directory) / "far_field_complex.csv"
            complex_csv.write_complex_csv(path, components, label)
        else:
            raise ValueError("format must be one of %s, not %r" % (", ".join(EXPORT_FORMATS),
                                                                  name))
        paths.append(path)
    return paths
