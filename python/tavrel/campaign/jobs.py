"""The job model of a campaign: the options, one job (one frequency of one
file, its measurement travelling with it), a failure, the batch's report,
and the names of a transform in the store and the exports."""

from dataclasses import asdict, dataclass, field, replace
from pathlib import Path


@dataclass(frozen=True)
class BatchOptions:
    method: str = "pw"
    theta_count: int = 161
    phi_count: int = 181
    input_power_dbm: float = None
    reflection_db: float = None
    reference_polarisation: float = None
    library: str = None
    formats: tuple = ()
    reader: object = None     # scan_reader.ReaderOptions: how to read the files
    grd_grid: str = "theta-phi"  # or "u-v": the directions of a .grd export
    library_threads: int = 0  # the field library's threads; 0: its default
    gain: object = None       # gain.measured_gain.GainOptions: gains of every transform
    # Probe correction, scan validity, source reconstruction: as transform's
    # options (tavrel.transform_options.TransformOptions).
    probe: str = None
    probe_y: str = None
    time_convention: str = None     # None: decided from the data
    antenna_size: tuple = None
    noise_level_db: float = None
    stopping_rule: str = None
    weights: str = None
    source_divisor: int = None
    antenna_centre: tuple = None

    def transform_options(self):
        """The TransformOptions of every job of the batch."""
        from ..transform_options import TransformOptions
        return TransformOptions(
            method=self.method, theta_count=self.theta_count, phi_count=self.phi_count,
            input_power_dbm=self.input_power_dbm, reflection_db=self.reflection_db,
            reference_polarisation=self.reference_polarisation, probe=self.probe,
            probe_y=self.probe_y, time_convention=self.time_convention,
            antenna_size=self.antenna_size, antenna_centre=self.antenna_centre,
            noise_level_db=self.noise_level_db, stopping_rule=self.stopping_rule,
            weights=self.weights, source_divisor=self.source_divisor, library=self.library,
            threads=self.library_threads or None)

    def record(self):
        """The options that shape a result (not where or how fast it ran)."""
        values = asdict(replace(self, gain=None))
        values["gain"] = None if self.gain is None else self.gain.describe()
        values.pop("library_threads")
        values["formats"] = list(self.formats)
        return values


@dataclass
class Job:
    file_index: int
    input: str
    frequency_index: int
    frequency_count: int
    measurement: object
    options: BatchOptions
    input_sha256: str = ""  # the input file's content (see inputs.content_digest)

    @property
    def key(self):
        return job_key(self.file_index, self.frequency_index)


@dataclass
class Failure:
    file_index: int
    input: str
    frequency_index: int  # -1: the file as a whole
    reason: str

    @property
    def key(self):
        return job_key(self.file_index, self.frequency_index)


def job_key(file_index, frequency_index):
    """The name of a transform in the store and the exports: input number and
    frequency number ("0003_002"); a whole file that failed: "0003"."""
    if frequency_index < 0:
        return "%04d" % file_index
    return "%04d_%03d" % (file_index, frequency_index)


def order_key(item):
    if isinstance(item, dict):
        return item["file_index"], item["frequency_index"]
    return item.file_index, item.frequency_index


def job_label(job):
    name = Path(job.input).name
    return "%s @ %.9g GHz" % (name, job.measurement.frequency / 1e9)


def lost_result(job, reason):
    """The result of a job that failed outside run_job (a worker that died,
    a result or a measurement lost on its way), with its reason."""
    return {"key": job.key, "file_index": job.file_index, "input": job.input,
            "frequency_index": job.frequency_index, "label": job_label(job), "error": reason}


def export_name(job, suffix):
    stem = Path(job.input).stem
    return "%s_%s_%.9gGHz.%s" % (job.key, stem, job.measurement.frequency / 1e9, suffix)


@dataclass
class BatchReport:
    out: Path
    total: int
    results: list = field(default_factory=list)    # finished transforms, job order
    failures: list = field(default_factory=list)   # Failure, job order
    cancelled: bool = False
    warnings: list = field(default_factory=list)
    paths: list = field(default_factory=list)
    seconds: dict = field(default_factory=dict)  # wall time: transforms, summaries
    start_method: str = None  # how local workers were started ("fork", "spawn")
    signal: int = None  # the signal that cancelled the batch
