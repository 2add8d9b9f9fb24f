"""Campaigns: every scan of every input file and every frequency in it,
transformed independently, serially, on local worker processes or on a Dask
distributed cluster, into one campaign store plus summaries and exports.

Every transform is a job: one frequency of one file, the measurement
travelling with it. Local workers read the files themselves, largest file
first, and the worker that read a file transforms its first frequency at
once, where the data already are; its further frequencies wait in a file
of a scratch folder (in memory, /dev/shm, where there is one; removed when
the batch ends) for the workers their jobs are handed to, and the arrays of
each result come back through such a file too: the messages between the
processes stay small. With Dask this process reads the
files, so the cluster's workers need this package and the library but not
the files. read_input and run_job never raise: a failure comes back as a
result with its reason. Results do not depend on where or in which order
jobs ran (the library gives the same bits for any thread count); the only
value that does is the recorded wall time.

Local workers are started once per batch, before anything is read. They
are forked from this process, with the package already imported, while
this process runs no thread but its main one (a thread's lock, or an
OpenMP thread pool, does not survive a fork); otherwise they are spawned
afresh. Each transform gets its share of the cores as the field library's
thread count, so that workers x threads does not exceed the machine; the
files left over after the workers' last full round (or all of them, when
there are fewer files than workers) run while the other workers have
nothing left, and get their cores too. Before a worker loads the library it
sets OMP_NUM_THREADS to its share and OMP_THREAD_LIMIT to the most a task
gets (the limit also caps tavrel_srm, which asks for four threads on every
map). The workers ignore SIGINT: Ctrl-C
reaches the coordinating process only, which stops the pool, keeps what
has finished and says so.
"""

import importlib
import os
import signal
import sys
import threading
import time
from pathlib import Path

from ..errors import OutputFileError
from ..io.output_file import remove_partial_files, write_text
from .hand_over import unpark_arrays
from .inputs import file_size, jobs_of, reason_of
from .jobs import BatchOptions, BatchReport, Failure, order_key  # noqa: F401
from .progress import Output, ProgressBar
from .resume import STORE_NAME, CampaignExistsError, previous_campaign  # noqa: F401
from .runners import (DaskRunner, LocalRunner, SerialRunner, default_workers,
                      workers_for_descriptors)
from .summaries import PRODUCT, VERSION, result_line, summary_record, write_summaries


def run_batch(inputs, out, options, workers=None, scheduler=None, progress=True,
              stdout=None, stderr=None, overwrite=False):
    """Runs a campaign; returns a BatchReport. workers: local processes
    (default: the cores; 1 runs in this process); scheduler: a Dask scheduler
    address or a distributed.Client, instead of local workers.

    Into a folder that holds an earlier campaign's store, the batch goes on
    with it (see resume), or raises CampaignExistsError; overwrite: remove
    the earlier outputs first. KeyboardInterrupt, SIGTERM and SIGHUP stop
    the batch: what finished is kept, and report.cancelled is set (and
    report.signal). An output that cannot be written stops it too: what
    finished is kept, and the OutputFileError is raised (its report
    attribute the BatchReport)."""
    from .store import CampaignStore, interrupts_deferred
    started = time.perf_counter()
    out = Path(out)
    workers = default_workers() if workers is None else int(workers)
    if workers < 1:
        raise ValueError("--workers must be at least 1, not %d" % workers)
    inputs = [str(path) for path in inputs]
    out.mkdir(parents=True, exist_ok=True)
    remove_partial_files(out)
    remove_partial_files(out / "exports")
    previous = previous_campaign(out, inputs, options, PRODUCT, VERSION, overwrite)
    output = Output(stdout)
    report = BatchReport(out, len(inputs))
    bar = ProgressBar(len(inputs), show=progress, stream=stderr or sys.stderr)
    store = None
    exports = out / "exports"
    outstanding = 0
    warnings = []
    stopped = None  # the OutputFileError that stopped the batch

    def fail(failure, label):
        report.failures.append(failure)
        store.add_failure(failure.key, failure.input, failure.frequency_index, failure.reason)
        reason = failure.reason
        bar.message("tavrel: %s" % reason if reason.startswith(failure.input)
                    else "tavrel: %s: %s" % (label, reason))
        bar.update(failed=True)

    def handle(event):
        nonlocal outstanding
        outstanding -= 1
        if event[0] == "read":
            jobs, failure = jobs_of(event, options)
            if failure is not None:
                fail(failure, failure.input)
                return
            measurements, done = event[3], previous.done.get(event[1], ()) if previous else ()
            bar.total += len(measurements) - 1
            bar.done += len(done)
            # Frequencies without a measurement are being transformed by the
            # worker that read the file (their results follow) or were
            # finished before.
            outstanding += sum(m is None and k not in done for k, m in enumerate(measurements))
            for job in jobs:
                outstanding += 1
                runner.submit(job)
            return
        result = event[1]
        if result["error"] is not None:
            fail(Failure(result["file_index"], result["input"], result["frequency_index"],
                         result["error"]), result["label"])
            return
        try:
            unpark_arrays(result)
        except OSError as error:  # its scratch file is gone
            fail(Failure(result["file_index"], result["input"], result["frequency_index"],
                         "the result was lost on its way back: %s" % reason_of(error)),
                 result["label"])
            return
        for name, text in result.pop("exports").items():
            exports.mkdir(exist_ok=True)
            write_text(exports / name, text)
        # Stored, counted and printed as one step: a Ctrl-C in between would
        # keep a transform that neither the report nor the output shows.
        with interrupts_deferred():
            store.add(result)
            for warning in result["warnings"]:
                bar.message("tavrel: warning: %s: %s" % (result["label"], warning))
                warnings.append((order_key(result), "%s: %s" % (result["label"], warning)))
            report.results.append(summary_record(result))
            output.line(result_line(result))
            bar.update()

    def new_store():
        made = CampaignStore(out / STORE_NAME, PRODUCT, VERSION, options.record(),
                             resume=previous is not None)
        if previous is not None:
            made.remove(previous.stale)
        return made

    if previous is not None:
        for record in previous.kept.values():
            report.results.append(record)
            warnings.extend((order_key(record), "%s: %s" % (record["label"], w))
                            for w in record["warnings"])
        for file_index in previous.counts:
            if previous.finished_file(file_index):  # not read again
                bar.total += previous.counts[file_index] - 1
                bar.done += previous.counts[file_index]
        bar.message("tavrel: %s: continuing the campaign in it: %d finished transforms kept%s"
                    % (out / STORE_NAME, len(previous.kept),
                       ", %d whose input changed done again" % previous.redone
                       if previous.redone else ""))
    runner = None
    closing = None  # the local workers' shutdown, on a thread of its own
    settled = False  # the batch ended as run_batch reports it (not by an error)
    caught = _StopSignals()
    try:
        try:
            with caught:
                if scheduler is None and workers > 1:
                    workers, note = workers_for_descriptors(workers)
                    if note:
                        bar.message("tavrel: warning: %s" % note)
                if scheduler is not None:
                    runner = DaskRunner(scheduler)
                elif workers == 1:
                    runner = SerialRunner()
                else:
                    runner = LocalRunner(workers, len(inputs))
                    report.start_method = runner.method
                if scheduler is not None or workers > 1:
                    # This process mostly waits now: matplotlib for the plot at
                    # the end is imported meanwhile (after the fork, which it must
                    # not see). A serial batch imports it when it draws.
                    _import_in_background("..plots.against_frequency")
                inline = not isinstance(runner, LocalRunner)
                order = [n for n in range(len(inputs))
                         if previous is None or not previous.finished_file(n)]
                if inline:
                    store = new_store()
                else:  # the largest files first, so that none is left to run alone
                    order = sorted(order, key=lambda n: -file_size(inputs[n]))
                for file_index in order:
                    outstanding += 1
                    runner.read(file_index, inputs[file_index], options.reader, options,
                                previous.done.get(file_index, ()) if previous else ())
                    while inline:  # take what is ready before reading on
                        event = runner.next(timeout=0) if scheduler is not None \
                            else runner.next()
                        if event is None:
                            break
                        handle(event)
                if store is None:  # made while the workers read their first files
                    store = new_store()
                while outstanding:
                    event = runner.next()
                    if event is None:
                        bar.draw()
                        continue
                    handle(event)
            settled = True
        except KeyboardInterrupt:
            report.cancelled = True
            report.signal = caught.number or signal.SIGINT
            settled = True
        except OutputFileError as error:
            stopped = error
            settled = True
    finally:
        # Ended while the summaries are written, unless an error is on its
        # way out of run_batch.
        if isinstance(runner, LocalRunner) and settled:
            closing = runner.close_later()
        elif runner is not None:
            runner.close()
        try:
            if store is None:  # stopped before it began: an empty store all the same
                store = new_store()
            if not report.cancelled and stopped is None:
                store.finish()
        except OutputFileError as error:
            stopped = stopped or error
        finally:
            if store is not None:
                try:
                    store.close()
                except OutputFileError as error:
                    stopped = stopped or error
        bar.finish()
    report.total = bar.total
    report.results.sort(key=order_key)
    report.failures.sort(key=order_key)
    report.warnings = [text for _, text in sorted(warnings, key=lambda w: w[0])]
    report.seconds["transforms"] = time.perf_counter() - started
    report.paths = [out / STORE_NAME]
    try:
        report.paths += write_summaries(report, options)
    except OutputFileError as error:
        stopped = stopped or error
    finally:
        if closing is not None:
            closing.join()
    report.seconds["summaries"] = time.perf_counter() - started - report.seconds["transforms"]
    if stopped is not None:
        stopped.report = report
        raise stopped
    return report


class _StopSignals:
    """SIGTERM and SIGHUP, while the batch runs, stop it as Ctrl-C does
    (KeyboardInterrupt), so that its store is closed and its scratch
    removed; `number` is the signal that stopped it."""

    NAMES = ("SIGTERM", "SIGHUP")

    def __init__(self):
        self.number = None
        self.previous = {}
        self.pid = os.getpid()

    def _stop(self, number, frame):
        if os.getpid() != self.pid:
            # A worker forked a moment ago, before it set its own handlers:
            # it ends as the signal says, quietly.
            signal.signal(number, signal.SIG_DFL)
            os.kill(os.getpid(), number)
            return
        self.number = number
        raise KeyboardInterrupt

    def __enter__(self):
        if threading.current_thread() is threading.main_thread():
            for name in self.NAMES:
                number = getattr(signal, name, None)
                if number is not None and signal.getsignal(number) in (signal.SIG_DFL, None):
                    self.previous[number] = signal.signal(number, self._stop)
        return self

    def __exit__(self, *exc):
        for number, handler in self.previous.items():
            signal.signal(number, handler)
        return False


def _import_in_background(module):
    def load():
        try:
            importlib.import_module(module, __package__)
        except Exception:  # raised again, where it is needed, by the import there
            pass
    threading.Thread(target=load, name="tavrel import", daemon=True).start()
