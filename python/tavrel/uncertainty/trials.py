"""Trials: random streams, chunks of trials as tasks for the batch runners,
and the task a worker runs.

Random streams: trial i of a run draws each term t from its own
numpy Generator, PCG64 seeded by SeedSequence(seed, spawn_key=(i, t)), where
t is the term's position in model.TERMS: the stream the i-th child of
SeedSequence(seed).spawn() spawns for it. A trial's draws therefore depend
on the seed, the trial number and the term only: not on the worker that
runs it, the chunk it falls in, the order chunks finish or the other terms
of the model; a term alone in the budget draws what it draws in the
combined run.
"""

import time
from dataclasses import dataclass

import numpy as np

from .context import PerturbationContext
from .model import TERMS
from .perturbation import Perturbation
from .trial_transform import TrialTransform

MAXIMUM_CHUNK = 50


def generators(seed, trial, terms):
    """Term name -> numpy Generator of one trial."""
    return {t: np.random.Generator(np.random.PCG64(
        np.random.SeedSequence(seed, spawn_key=(int(trial), TERMS.index(t))))) for t in terms}


@dataclass(frozen=True)
class TrialPlan:
    """What a worker needs: the measured channels (count_y, count_x, the
    scan's order), the geometry, the nominal transform's settings, the
    error model (its noise level resolved), the seed and the figures."""

    vx: np.ndarray
    vy: np.ndarray
    geometry: object
    settings: object
    model: object
    seed: int
    names: tuple


def context_of(plan):
    g = plan.geometry
    return PerturbationContext(plan.vx, plan.vy, g.x, g.y, g.scan_distance, g.frequency,
                               plan.model)


def run_chunk(plan, run, terms, start, stop, threads=None, keep_maps=False):
    """The task of a worker: trials start ... stop - 1 of a run (`terms`
    acting); returns {"run", "start", "figures" (n, figures) with NaN
    where a figure does not exist, "maps" (n, theta, phi) float32 or None,
    "seconds"}."""
    began = time.perf_counter()
    perturbation = Perturbation(context_of(plan), terms)
    count = stop - start
    values = np.full((count, len(plan.names)), np.nan)
    maps = None
    with TrialTransform(plan.settings, plan.geometry, threads) as transform:
        for n, trial in enumerate(range(start, stop)):
            vx, vy = perturbation.scan(generators(plan.seed, trial, terms))
            result, directivity = transform.run(vx, vy, with_map=keep_maps)
            values[n] = [np.nan if result.get(k) is None else result[k] for k in plan.names]
            if keep_maps:
                if maps is None:
                    maps = np.empty((count,) + directivity.shape, np.float32)
                maps[n] = directivity
    return {"run": run, "start": start, "figures": values, "maps": maps,
            "seconds": time.perf_counter() - began}


def chunks(trials, workers):
    """(start, stop) pieces of a run of `trials`: about four per worker (one
    worker: this process, pieces of MAXIMUM_CHUNK), at most MAXIMUM_CHUNK
    trials each; each piece builds the spectrum and the transform anew."""
    size = MAXIMUM_CHUNK if workers <= 1 else \
        max(1, min(MAXIMUM_CHUNK, -(-trials // (4 * workers))))
    return [(start, min(start + size, trials)) for start in range(0, trials, size)]
