"""The uncertainty of a measured scan: the nominal transform, the Monte
Carlo trials of the combined model and of each term alone (on the batch
engine's runners: this process, local workers or a Dask cluster), the
systematic comparisons, the statistics and the budget."""

import math
import sys
import time
from dataclasses import dataclass, field, replace

import numpy as np

from ..campaign.progress import ProgressBar
from ..campaign.runners import default_workers, task_runner
from . import budget as budgets
from . import statistics
from .figures import CIRCULAR, figure_names
from .perturb_noise import estimated_level_db
from .settings import TransformSettings
from .trial_transform import ScanGeometry, TrialTransform
from .perturbation import Perturbation
from .trials import TrialPlan, chunks, context_of, run_chunk

DEFAULT_TRIALS = 1000
DEFAULT_SEED = 0


@dataclass
class UncertaintyResult:
    """figures: name -> statistics.summary; budget: budget.table or None;
    theta_deg, phi_deg, nominal_map, band_u, band_low, band_high: the
    directivity map (dBi) and its band per direction; notes: how the model
    was resolved (the estimated noise); seconds: wall time of each stage."""

    settings: TransformSettings
    model: object
    seed: int
    trials: int
    figures: dict
    budget: dict
    theta_deg: np.ndarray
    phi_deg: np.ndarray
    nominal_map: np.ndarray
    band_u: np.ndarray
    band_low: np.ndarray
    band_high: np.ndarray
    terms: list
    notes: list = field(default_factory=list)
    seconds: dict = field(default_factory=dict)
    samples: dict = field(default_factory=dict)  # run -> (trials, figures) array
    names: list = field(default_factory=list)
    nominal: dict = field(default_factory=dict)  # every figure of the nominal transform
    far_field: object = None  # the nominal map (tavrel FarField)


def resolve_model(model, vx, vy, geometry, library=None):
    """The model with an estimated noise level replaced by its value; and
    the notes saying so."""
    notes = []
    if model.noise.level_db == "estimate":
        level, how = estimated_level_db(vx, vy, geometry.step_x, geometry.step_y,
                                        geometry.scan_distance, geometry.frequency, library)
        if level is None:
            notes.append("no additive noise: %s; give [noise] level_db" % how)
            model = replace(model, noise=replace(model.noise, level_db=None))
        else:
            notes.append("additive noise %.1f dB of the largest sample, %s" % (level, how))
            model = replace(model, noise=replace(model.noise, level_db=level))
    return model, notes


def _systematic_scans(model, vx, vy, geometry):
    """(term, vx, vy, geometry) of the comparison scans of the model."""
    scans = []
    n = model.systematic.truncation_samples
    if n > 0:
        if min(geometry.count_x, geometry.count_y) - 2 * n < 3:
            raise ValueError("[systematic] truncation_samples = %d leaves less than 3 x 3 of "
                             "the %d x %d scan" % (n, geometry.count_x, geometry.count_y))
        g = replace(geometry, count_x=geometry.count_x - 2 * n,
                    count_y=geometry.count_y - 2 * n, x0=geometry.x0 + n * geometry.step_x,
                    y0=geometry.y0 + n * geometry.step_y)
        scans.append(("truncation", vx[n:-n, n:-n], vy[n:-n, n:-n], g))
    if model.systematic.aliasing:
        if min(geometry.count_x, geometry.count_y) < 5:
            raise ValueError("[systematic] aliasing needs a scan of 5 x 5 samples or more")
        g = replace(geometry, count_x=(geometry.count_x + 1) // 2,
                    count_y=(geometry.count_y + 1) // 2, step_x=2 * geometry.step_x,
                    step_y=2 * geometry.step_y)
        scans.append(("aliasing", vx[::2, ::2], vy[::2, ::2], g))
    return scans


def _values(result, names):
    return [math.nan if result.get(k) is None else float(result[k]) for k in names]


def run_uncertainty(measurement, model, settings=None, trials=DEFAULT_TRIALS, seed=None,
                    workers=1, scheduler=None, threads=None, budget=True, progress=False,
                    stream=None):
    """The uncertainty of a NearFieldMeasurement (its channels as the
    transform takes them) under an ErrorModel: an UncertaintyResult.
    settings: the nominal transform's TransformSettings; trials: per run
    (the combined model, and each term alone for the budget); seed: the
    random streams' (default: the model's, else 0); workers, scheduler:
    as batch (1: this process); threads: the field library's per task
    (default: a local worker's share of the cores, else the library's
    default); progress: a bar on `stream` (stderr)."""
    started = time.perf_counter()
    settings = settings or TransformSettings()
    trials = int(trials)
    if trials < 2:
        raise ValueError("--trials must be at least 2, not %d" % trials)
    seed = seed if seed is not None else (model.seed if model.seed is not None
                                          else DEFAULT_SEED)
    geometry = ScanGeometry.of(measurement)
    vx, vy = np.asarray(measurement.ex, complex), np.asarray(measurement.ey, complex)
    if model.planarity_map is not None and model.planarity_map.shape != vx.shape:
        raise ValueError("the planarity map has %d x %d values; the scan has %d x %d samples "
                         "(rows x columns)" % (*model.planarity_map.shape, *vx.shape))
    names = figure_names(settings.input_power_dbm is not None)
    stream = stream or sys.stderr
    if not model.active_terms():
        raise ValueError("the error model %s has no term that acts: every size is zero or "
                         "absent" % (model.source or ""))
    # A model the scan cannot take (position errors too large) fails here.
    Perturbation(context_of(TrialPlan(vx, vy, geometry, settings, model, 0, ())),
                 model.active_terms())
    runner = None
    try:
        # The runner first: local workers are forked before this process
        # loads the library (its OpenMP threads would not survive the fork).
        workers_count = default_workers() if workers is None else int(workers)
        runner = task_runner(workers_count, scheduler, tasks=4 * workers_count)
        task_threads = threads if threads else getattr(runner, "threads", None)
        model, notes = resolve_model(model, vx, vy, geometry, settings.library)
        terms = model.active_terms()
        if not terms:
            raise ValueError("the error model %s has no term left that acts: %s"
                             % (model.source or "", "; ".join(notes)))
        with TrialTransform(settings, geometry, threads) as transform:
            nominal, nominal_map = transform.run(vx, vy)
            nominal_far = transform.far_field()
            theta_deg, phi_deg = transform.theta_deg, transform.phi_deg
        systematic = []
        for term, sx, sy, g in _systematic_scans(model, vx, vy, geometry):
            with TrialTransform(settings, g, threads) as transform:
                systematic.append((term, transform.run(sx, sy, with_map=False)[0]))
        seconds = {"nominal": time.perf_counter() - started}
        plan = TrialPlan(vx, vy, geometry, settings, model, int(seed), tuple(names))
        runs = [("combined", tuple(terms), True)]
        if budget and len(terms) > 1:
            runs += [(t, (t,), False) for t in terms]
        tasks = [(run, run_terms, start, stop, keep) for run, run_terms, keep in runs
                 for start, stop in chunks(trials, workers_count)]
        bar = ProgressBar(trials * len(runs), show=progress, stream=stream,
                                label="trials")
        if progress:
            bar.message("tavrel: %d trials x %d run%s (%s), %d tasks on %s"
                        % (trials, len(runs), "s" if len(runs) > 1 else "",
                           "combined" + (" and each of %d terms alone" % len(terms)
                                         if len(runs) > 1 else ""), len(tasks),
                           "the Dask cluster" if scheduler is not None else
                           "this process" if workers_count == 1 else
                           "%d local workers" % workers_count))
        for run, run_terms, start, stop, keep in tasks:
            runner.submit_task(run_chunk, (plan, run, run_terms, start, stop, task_threads,
                                           keep))
        values = {run: np.full((trials, len(names)), np.nan) for run, _, _ in runs}
        maps = None
        outstanding = len(tasks)
        task_seconds = 0.0
        while outstanding:
            event = runner.next()
            if event is None:
                bar.draw()
                continue
            if event[0] == "task failed":
                error = event[1]
                raise RuntimeError("a trial failed: %s: %s" % (type(error).__name__, error))
            outstanding -= 1
            piece = event[1]
            count = len(piece["figures"])
            values[piece["run"]][piece["start"]:piece["start"] + count] = piece["figures"]
            if piece["maps"] is not None:
                if maps is None:
                    maps = np.empty((trials,) + piece["maps"].shape[1:], np.float32)
                maps[piece["start"]:piece["start"] + count] = piece["maps"]
            task_seconds += piece["seconds"]
            for _ in range(count):
                bar.update()
        bar.finish()
    finally:
        if runner is not None:
            runner.close()
    seconds["trials"] = time.perf_counter() - started - seconds["nominal"]
    seconds["trial_tasks_cpu"] = task_seconds
    nominal_values = dict(zip(names, _values(nominal, names)))
    summaries = {}
    for k, name in enumerate(names):
        value = nominal_values[name]
        summaries[name] = statistics.summary(None if math.isnan(value) else value,
                                             values["combined"][:, k], name in CIRCULAR)
    band_u, band_low, band_high = statistics.pattern_band(nominal_map, maps)
    table = None
    if budget:
        rows = []
        for term in terms:
            samples = values[term] if term in values else values["combined"]
            rows.append((term, "random", {
                name: budgets.term_uncertainty(nominal_values[name], samples[:, k],
                                               name in CIRCULAR)
                for k, name in enumerate(names)}))
        for term, result in systematic:
            compared = dict(zip(names, _values(result, names)))
            rows.append((term, "systematic", {
                name: budgets.systematic_uncertainty(nominal_values[name], compared[name],
                                                     name in CIRCULAR) for name in names}))
        table = budgets.table(names, rows, {n: summaries[n]["standard_uncertainty"]
                                            for n in names})
    seconds["total"] = time.perf_counter() - started
    return UncertaintyResult(settings, model, int(seed), trials, summaries, table, theta_deg,
                             phi_deg, nominal_map, band_u, band_low, band_high, terms, notes,
                             seconds, values, names, dict(nominal), nominal_far)
