// Thread counts of parallel loops, from the size of their work and from how
// busy the machine is when a call starts.
//
// A fork-join region ends when its slowest thread does. On a quiet machine a
// thread is worth waking for about a millisecond of work. When other
// processes keep every core busy, a woken thread may wait a scheduler time
// slice (milliseconds) before it runs, and every region of the call waits
// with it; the parallel runtime's threads also spin between regions, so the
// scheduler treats them as busy processes and preempts them. A call whose
// regions hold a few milliseconds of work each then takes longer on several
// threads than on one (docs/kernel_notes.md). So such a call on a contended machine
// runs on the calling thread alone; a call of long regions keeps its
// threads, whose waits it amortises.
//
// Results never depend on the thread count (every caller's loops are written
// so), only the time does.
#ifndef TAVREL_THREAD_BUDGET_H
#define TAVREL_THREAD_BUDGET_H

namespace tavrel {

// Work units (roughly a nanosecond of one core each) per parallel region
// below which a call on a contended machine runs on one thread: a few
// scheduler time slices of work, so that a slice lost to waiting stays
// small beside it.
constexpr double kContendedSmallRegion = 1e7;

// The threads of a call that may use `most` and whose parallel regions hold
// about `workPerRegion` units of work each (its work in all over the number
// of its regions): `most`, or 1 where the regions are small and more tasks
// are runnable than the machine has cores; never more than can be started
// (startableThreads). Only such a call with most > 1
// reads the runnable-task count (on Linux the fourth field of /proc/loadavg:
// an open, a read of under 100 bytes and a close on the calling thread; no
// allocation; the caller's errno is kept); anything unreadable counts as a
// quiet machine. Thread-safe.
int callThreads(int most, double workPerRegion);

// The threads, up to `most`, that a parallel region of the calling thread
// can run on now. The OpenMP runtime ends the process when it cannot
// create a team's threads (an address-space limit, a limit on processes),
// so a call must not ask for threads that cannot be created. Where neither
// limit is set (an unlimited address space and no small process limit, the
// usual case) that is `most`, found with two getrlimit calls. Under a limit
// the calling thread starts most - 1 threads of a little more than the
// stack size the runtime uses (OMP_STACKSIZE, GOMP_STACKSIZE, KMP_STACKSIZE
// or the default) and holds them all
// until the last is made, then ends them; and runs an empty parallel region
// on the threads it could start, so that the runtime's own threads exist
// before the call allocates its memory (later regions of no more threads
// reuse them). The answer is those threads plus the calling one, 1 if
// none could be started. Results never depend on it. Thread-safe; keeps
// nothing.
int startableThreads(int most);

// The size in bytes that the OpenMP runtime reads from an OMP_STACKSIZE
// value ("512", "4M", " 16 k": a whole number, optional spaces, an optional
// unit B, K, M or G in either case, kilobytes without one); 0 for text it
// does not accept.
unsigned long long parseStackSize(const char *text);

// Whether the text of /proc/loadavg ("0.52 0.61 0.70 3/412 12345") shows
// more runnable tasks than `cores`. Text it cannot read shows no contention.
bool loadShowsContention(const char *text, long cores);

// Threads for a loop of `work` units, one per `grain` units begun: 1 for up
// to one grain (or work that is not a number), never more than most.
int threadsForWork(double work, double grain, int most);

// Threads for a short loop of `work` units in a call whose longer regions
// run on `most` threads: 1 for up to one grain (or work that is not a
// number), else most, never a team in between. The OpenMP runtime ends the
// surplus threads of a team smaller than the one before and creates new
// ones for the next larger team, on the calling thread each time a call's
// regions grow again (docs/kernel_notes.md); a team of one leaves them
// alone.
int teamForWork(double work, double grain, int most);

} // namespace tavrel

#endif
