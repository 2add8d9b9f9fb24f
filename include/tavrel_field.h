/*
 * tavrel_field: complex far fields, radiated power, propagated near fields
 * and equivalent sources of a planar near-field scan.
 *
 * The public header of libtavrel_field, a plain C library beside
 * libtavrel_pw and libtavrel_srm. Where those two hand back directivity maps
 * in dB, this one hands back the physical fields themselves, in double
 * precision, from either method:
 *
 *   TAVREL_FIELD_PLANE_WAVE            plane-wave spectrum of the scan
 *                                      (trapezoidal aperture integration, as
 *                                      libtavrel_pw)
 *   TAVREL_FIELD_SOURCE_RECONSTRUCTION equivalent sources under the scan,
 *                                      reconstructed by CGLS with the
 *                                      stopping rule of libtavrel_srm
 *
 * Typical use:
 *
 *   tavrelFieldTransform t;
 *   tavrelFieldCreate(TAVREL_FIELD_SOURCE_RECONSTRUCTION, &t);
 *   tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_THREAD_COUNT, 4);   optional
 *   tavrelFieldSetGrid(t, countX, countY, x0, y0, dx, dy, d);
 *   tavrelFieldSetNearField(t, frequency, ex, ey);
 *   tavrelFieldExecute(t);
 *   tavrelFieldFarFieldThetaPhi(t, ...);     any number of result calls
 *   tavrelFieldRadiatedPower(t, &watts);
 *   tavrelFieldDestroy(t);
 *
 * ---------------------------------------------------------------------------
 * Conventions (fixed; every result of the library follows them)
 *
 * Units: SI throughout. Lengths in metres, frequency in hertz, angles in
 *   radians, fields in the caller's unit (V/m for a measured field, which
 *   makes far fields volts and powers watts). Speed of light 3e8 m/s (the
 *   value of libtavrel_pw and libtavrel_srm), so k = 2 pi f / 3e8; free-space
 *   impedance eta0 = TAVREL_FIELD_IMPEDANCE = 376.73031346177 ohm.
 * Time: exp(+j omega t). A wave leaving the antenna goes as exp(-j k R).
 * Frame: the antenna lies in z <= 0 and radiates into z > 0. The aperture
 *   plane is z = 0 (the source-reconstruction cells lie in it); the scan
 *   plane is z = scanDistance. x and y are the scan's own coordinates: sample
 *   (ix, iy) is at (originX + ix * stepX, originY + iy * stepY,
 *   scanDistance). Far-field phases refer to the coordinate origin
 *   (0, 0, 0), not to the grid's centre.
 * Directions: r = (sin th cos ph, sin th sin ph, cos th); IEEE unit vectors
 *   theta-hat = (cos th cos ph, cos th sin ph, -sin th) and
 *   phi-hat = (-sin ph, cos ph, 0). theta may be signed, -pi/2 <= th <= pi/2:
 *   a negative theta at ph names the direction (|th|, ph + pi), and the
 *   formulas above then give theta-hat and phi-hat as the negatives of those
 *   of (|th|, ph + pi), as the signed maps of libtavrel_pw and libtavrel_srm
 *   do. At th = 0 the unit vectors are those of the given ph.
 * Far field: F = lim (r -> infinity) of r E(r) exp(+j k r), in volts for a
 *   near field in V/m; eTheta = F . theta-hat, ePhi = F . phi-hat. Radiation
 *   intensity U = (|eTheta|^2 + |ePhi|^2) / (2 eta0) in W/sr.
 * Plane-wave spectrum: E(x, y, z) = (1/4 pi^2) Int Int A(kx, ky)
 *   exp(-j (kx x + ky y + gamma z)) dkx dky, gamma = sqrt(k^2 - kx^2 - ky^2)
 *   (-j sqrt(kx^2 + ky^2 - k^2) where evanescent), A . (kx, ky, gamma) = 0;
 *   F = (j k cos th / 2 pi) A(k sin th cos ph, k sin th sin ph).
 *   Plane-wave method: A_t = exp(+j gamma d) dx dy Sum w E_t exp(+j(kx x +
 *   ky y)) over the samples, w the two-dimensional trapezoidal weights (1
 *   inside, 1/2 on an edge, 1/4 at a corner), d = scanDistance.
 *   Source reconstruction: cells of area dx dy at the feet (x, y, 0) of the
 *   samples (or on a grid finer by a whole number q, cells of area
 *   dx dy / q^2: TAVREL_FIELD_OPTION_SOURCE_DIVISOR) carry x- and y-directed amplitudes s, whose field is
 *   E = curl Sum s dx dy exp(-j k R) / (4 pi R) (all near-zone terms); the
 *   sheet's spectrum is A_t = (S_y / 2, -S_x / 2) with
 *   S = dx dy Sum s exp(+j(kx x + ky y)). The sources are V/m; the
 *   magnetic surface current they stand for is M = -s.
 * Arrays:
 *   Complex values are interleaved doubles, real part first: an array of n
 *   complex values is 2 n doubles.
 *   Per-sample arrays hold countX * countY values; sample (ix, iy) is
 *   element iy * countX + ix (x fastest).
 *   Far-field grids are indexed [slow][fast]: [theta][phi] (phi fastest),
 *   [v][u] (u fastest), [elevation][azimuth] (azimuth fastest).
 *   Every array belongs to the caller, who sizes it; the library copies what
 *   it keeps and never holds a caller's pointer after a call returns. A call
 *   that fails writes none of its outputs.
 * Counts and sizes are 64-bit. A grid's countX * countY, and any array
 *   size in bytes, must fit in 64 bits; otherwise TAVREL_FIELD_ERROR_GRID.
 *
 * Status: every function but tavrelFieldVersion and tavrelFieldStatusMessage
 *   returns TAVREL_FIELD_SUCCESS (0) or one negative TAVREL_FIELD_ERROR_*
 *   code; tavrelFieldStatusMessage turns a code into a sentence. Nothing is
 *   logged, nothing is thrown, nothing aborts on bad input.
 *
 * Threads: a transform is used by one thread at a time (calls on one
 *   transform must not overlap); different transforms are independent, and
 *   the functions that take no transform may be called from any thread at
 *   any time. Heavy loops run in OpenMP parallel regions inside a call with
 *   TAVREL_FIELD_OPTION_THREAD_COUNT threads (given to each region, never
 *   set for the calling thread: the library changes no process-wide or
 *   per-thread state of OpenMP). Where a limit of the process (address
 *   space, number of processes) keeps threads from being created, a call
 *   runs on as many as can start, down to the calling thread alone, instead
 *   of letting the OpenMP runtime end the process. No thread outlives a
 *   call. FFTs are FFTW's,
 *   from a private copy linked into the library with its symbols hidden: a
 *   host that uses FFTW itself, on any thread and at any time, shares no
 *   planner, wisdom or hook with the library.
 * Memory: every call releases all its work memory before it returns, on
 *   success and on failure; a transform's memory goes with
 *   tavrelFieldDestroy.
 */
#ifndef TAVREL_FIELD_H
#define TAVREL_FIELD_H

#include <stdint.h>

#if defined(__GNUC__)
#define TAVREL_FIELD_API __attribute__((visibility("default")))
#else
#define TAVREL_FIELD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Version                                                                  */

#define TAVREL_FIELD_VERSION_MAJOR 0
#define TAVREL_FIELD_VERSION_MINOR 5
#define TAVREL_FIELD_VERSION_PATCH 0
/* major * 10000 + minor * 100 + patch */
#define TAVREL_FIELD_VERSION                                                                       \
  (TAVREL_FIELD_VERSION_MAJOR * 10000 + TAVREL_FIELD_VERSION_MINOR * 100 +                         \
   TAVREL_FIELD_VERSION_PATCH)

/* The TAVREL_FIELD_VERSION the loaded library was built with; a host
 * compares it with the macro of the header it was compiled against (the
 * major numbers must agree). */
TAVREL_FIELD_API int32_t tavrelFieldVersion(void);

/* ------------------------------------------------------------------------ */
/* Constants                                                                */

#define TAVREL_FIELD_SPEED_OF_LIGHT 3e8        /* m/s */
#define TAVREL_FIELD_IMPEDANCE 376.73031346177 /* ohm, eta0 */

/* Methods (tavrelFieldCreate). */
#define TAVREL_FIELD_PLANE_WAVE 0
#define TAVREL_FIELD_SOURCE_RECONSTRUCTION 1

/* Options (tavrelFieldSetOption / tavrelFieldGetOption); values are doubles,
 * integer options take whole numbers. */
/* Most threads of a parallel region of a call; 0 (default) takes the
 * OpenMP default of the calling thread (omp_get_max_threads()); else
 * 1 ... 4096. Regions of little work take fewer, the reconstruction's
 * convolution passes at most four (each of their few FFTs runs on one
 * thread). No result depends on it. */
#define TAVREL_FIELD_OPTION_THREAD_COUNT 1
/* Source reconstruction: most CGLS iterations, 1 ... 1e9; default 10000. */
#define TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS 2
/* Source reconstruction: stop at the first iteration whose relative
 * residual 100 |b - A x| / |b| (percent) is at most this; finite, >= 0;
 * default 0.1. */
#define TAVREL_FIELD_OPTION_RESIDUAL_TARGET 3
/* Source reconstruction: from the third iteration on, also stop when an
 * iteration lowers the residual by at most this many percentage points
 * (growth included); finite and >= 0, or negative (-infinity included)
 * to switch the test off; default 0.01. */
#define TAVREL_FIELD_OPTION_STAGNATION_LIMIT 4
/* Plane-wave method: the weights of the aperture sum, a product of one
 * weight per axis and sample (TAVREL_FIELD_WEIGHTS_*); default
 * TAVREL_FIELD_WEIGHTS_TRAPEZOID, the rule of libtavrel_pw. A change
 * discards a plane-wave transform's results; accepted, and ignored, by a
 * source-reconstruction transform. */
#define TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS 5
/* Source reconstruction: the stopping rule (TAVREL_FIELD_RULE_*); default
 * TAVREL_FIELD_RULE_SPECIFIED. */
#define TAVREL_FIELD_OPTION_STOPPING_RULE 6
/* Source reconstruction: the rms noise amplitude of one complex sample of
 * one component, in the near field's unit (V/m), for the discrepancy rule;
 * finite and >= 0; default 0 (not known: the discrepancy rule then
 * estimates it, tavrelFieldEstimateNoise). */
#define TAVREL_FIELD_OPTION_NOISE_LEVEL 7
/* Source reconstruction: the scan step over the source step, the same
 * whole number q along both axes; the cells then lie at
 * (originX + i stepX / q, originY + j stepY / q, 0), (countX - 1) q + 1 by
 * (countY - 1) q + 1 of them (tavrelFieldSourceGrid), every sample with a
 * cell at its foot, each of area stepX stepY / q^2. 1 (default): a cell per
 * sample, as libtavrel_srm; 0: the smallest q that brings both steps to half
 * a wavelength or less at the loaded frequency (a scan at 0.75 wavelengths
 * gets cells 0.375 apart), which keeps a coarsely sampled scan's
 * reconstruction from aliasing; else 1 ... TAVREL_FIELD_MOST_SOURCE_DIVISOR.
 * A fine source grid costs q^2 times the memory and work of the operator's
 * transforms. */
#define TAVREL_FIELD_OPTION_SOURCE_DIVISOR 8
#define TAVREL_FIELD_MOST_SOURCE_DIVISOR 16
/* Source reconstruction: where CGLS starts (TAVREL_FIELD_START_*); default
 * TAVREL_FIELD_START_ZERO, as libtavrel_srm. */
#define TAVREL_FIELD_OPTION_INITIAL_SOURCES 9

/* Starting sources (TAVREL_FIELD_OPTION_INITIAL_SOURCES). */
/* Zero sources: CGLS gives the sources of least norm that fit the data. */
#define TAVREL_FIELD_START_ZERO 0
/* The sources of the scan's aperture field: the visible plane-wave
 * spectrum of the scan (every sample weighed alike, the grid zero-padded to
 * twice its size) propagated back to z = 0, interpolated onto the source
 * grid (no spectrum beyond the scan's sampling band) and cut to the source
 * region (tavrelFieldSetSourceRegion); CGLS then fits what they leave of
 * the data, and the sources kept are theirs plus its. The components of
 * the sources that the data hardly determine (on a scan coarser than half
 * a wavelength, a direction against its alias) keep the plane-wave
 * method's assumption of no spectrum beyond the sampling band instead of
 * the least norm, which shares the power between a beam and its alias;
 * with a source region it is the remedy for coarse scans. The residuals,
 * the residual target and the discrepancy rule stay those of the data. The
 * start is the probe outputs' field, uncorrected; CGLS corrects what the
 * data determine. */
#define TAVREL_FIELD_START_APERTURE_FIELD 1

/* Stopping rules (TAVREL_FIELD_OPTION_STOPPING_RULE). Every rule also stops
 * at TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, when the residual is not a
 * number, and before any iteration for a zero field; the reason is
 * reported by tavrelFieldStopReason. */
/* The rule of libtavrel_srm: TAVREL_FIELD_OPTION_RESIDUAL_TARGET and
 * TAVREL_FIELD_OPTION_STAGNATION_LIMIT. */
#define TAVREL_FIELD_RULE_SPECIFIED 0
/* The discrepancy principle: the first iteration whose residual norm
 * |b - A x| is at most the noise norm sigma sqrt(2 n) (sigma the noise
 * level, n the sample count, two components), i.e. a relative residual of
 * 100 sigma sqrt(2 n) / |b| percent; also stops as
 * TAVREL_FIELD_RULE_NO_LONGER_FALLS does. The noise level is
 * TAVREL_FIELD_OPTION_NOISE_LEVEL where the caller gives one (above 0);
 * otherwise tavrelFieldExecute estimates it from the scan as
 * tavrelFieldEstimateNoise does, and fails with NOISE where the sampling
 * allows no estimate. The residual target and stagnation limit options are
 * not used. */
#define TAVREL_FIELD_RULE_DISCREPANCY 1
/* Stops when the residual no longer falls: at iteration i >= 5 (from 0)
 * whose residual exceeds (1 - 1e-3) times that of iteration i - 5, or at a
 * relative residual of 1e-3 percent (100 dB below the data). The residual
 * target and stagnation limit options are not used. */
#define TAVREL_FIELD_RULE_NO_LONGER_FALLS 2

/* Why a reconstruction stopped (tavrelFieldStopReason). */
#define TAVREL_FIELD_STOP_RESIDUAL_TARGET 0 /* target, or 1e-3 % */
#define TAVREL_FIELD_STOP_STAGNATION 1      /* the stagnation limit */
#define TAVREL_FIELD_STOP_ITERATION_CAP 2   /* maximum iterations ran */
#define TAVREL_FIELD_STOP_NOT_A_NUMBER 3    /* the residual is NaN */
#define TAVREL_FIELD_STOP_ZERO_FIELD 4      /* nothing to fit (no iteration) */
#define TAVREL_FIELD_STOP_DISCREPANCY 5     /* residual at the noise norm */
#define TAVREL_FIELD_STOP_NO_LONGER_FALLS 6 /* less than 0.1 % in 5 iterations */

/* Sample weights (TAVREL_FIELD_OPTION_SAMPLE_WEIGHTS). */
/* 1 inside, 1/2 on an edge (1/4 at a corner): the trapezoidal rule. */
#define TAVREL_FIELD_WEIGHTS_TRAPEZOID 0
/* 1 everywhere: every sample carries its whole cell, as a plain FFT
 * transform does; more accurate than the trapezoid on a truncated scan,
 * whose edge samples are not the ends of a smooth integrand. */
#define TAVREL_FIELD_WEIGHTS_RECTANGLE 1
/* A raised-cosine edge taper: along an axis of n samples the outer
 * r = max(1, round(n / 10)) samples on each side weigh
 * (1 - cos(pi (i + 1/2) / r)) / 2, i = 0 ... r - 1 counted from the edge
 * (round half to even), the others 1. Lower truncation ripple at the cost
 * of a little resolution. */
#define TAVREL_FIELD_WEIGHTS_TAPER 2

/* With the defaults of the three solver options, the reconstruction is the
 * one of libtavrel_srm: CGLS from zero sources without regularisation, the
 * same operator (the exact near-zone field of the cells) and stopping rule;
 * the sources kept are those of the last iteration run. */

/* Sector rules (tavrelFieldSectorPower). */
/* Every theta row weighted |sin theta|, every phi column but the last:
 * the normalisation of libtavrel_pw's maps. */
#define TAVREL_FIELD_SECTOR_PLANE_WAVE 0
/* Every theta row weighted |sin theta|, every phi column: the normalisation
 * of libtavrel_srm's maps. */
#define TAVREL_FIELD_SECTOR_SOURCE_RECONSTRUCTION 1

/* ------------------------------------------------------------------------ */
/* Status codes                                                             */

#define TAVREL_FIELD_SUCCESS 0
/* A null transform, or a null pointer where an array or result is needed. */
#define TAVREL_FIELD_ERROR_NULL_ARGUMENT -1
/* Work or transform memory could not be allocated (nothing was changed). */
#define TAVREL_FIELD_ERROR_ALLOCATION -2
/* Unknown method, or a call that the transform's method does not have
 * (sources and residuals of a plane-wave transform). */
#define TAVREL_FIELD_ERROR_METHOD -3
/* Unknown option, or a value outside its range. */
#define TAVREL_FIELD_ERROR_OPTION -4
/* countX or countY below 2, countX * countY or an array size beyond 64 bits,
 * a step that is not finite and positive, an origin that is not finite.
 * From tavrelFieldExecute: a grid whose results would not be finite at the
 * loaded frequency: a sample coordinate x with |k x| above 1e15 radians
 * (k = 2 pi f / c), or a cell area stepX * stepY (for source reconstruction
 * also a source step stepX / q or stepY / q, or its cell area) below the
 * smallest normal double, 2.2250738585072014e-308, which rounds to zero. */
#define TAVREL_FIELD_ERROR_GRID -5
/* scanDistance not finite, or negative; zero for source reconstruction
 * (the cells would lie on their samples). From tavrelFieldExecute also a
 * scan distance d with k d above 1e15 radians, or (source reconstruction)
 * below a millionth of the source step, whose results would not be
 * finite. */
#define TAVREL_FIELD_ERROR_SCAN_DISTANCE -6
/* Frequency not finite and positive. */
#define TAVREL_FIELD_ERROR_FREQUENCY -7
/* A near-field value that is not finite (nothing was loaded). */
#define TAVREL_FIELD_ERROR_NEAR_FIELD -8
/* Called out of order: no grid for tavrelFieldSetNearField, no near field
 * for tavrelFieldExecute, no tavrelFieldExecute since the last
 * tavrelFieldSetGrid, tavrelFieldSetNearField or solver option change for a
 * result. */
#define TAVREL_FIELD_ERROR_ORDER -9
/* A direction or direction grid out of range: an angle, start or step that
 * is not finite, a theta outside [-pi/2, pi/2]. */
#define TAVREL_FIELD_ERROR_DIRECTION -10
/* Propagation plane z not finite or negative (or with k z above 1e15
 * radians), or a spectrum limit that is not positive (NaN included). */
#define TAVREL_FIELD_ERROR_PLANE -11
/* Unknown sector rule, or a sector grid below 2 x 2 or with steps that are
 * not finite. */
#define TAVREL_FIELD_ERROR_SECTOR -12
/* A normalising power that is not finite and positive. */
#define TAVREL_FIELD_ERROR_POWER -13
/* An internal failure (an FFT plan that FFTW refused); nothing was
 * changed. */
#define TAVREL_FIELD_ERROR_INTERNAL -14
/* A count or capacity below 0. */
#define TAVREL_FIELD_ERROR_COUNT -15
/* A probe element value that is not finite (tavrelFieldSetProbe), or
 * probes whose two channels do not determine the field straight ahead
 * (theta = 0) at the loaded frequency, e.g. a probe that does not radiate
 * there (tavrelFieldExecute). */
#define TAVREL_FIELD_ERROR_PROBE -16
/* A source region with an edge that is NaN or a minimum above its maximum
 * (tavrelFieldSetSourceRegion), or one that holds no cell of the source
 * grid (tavrelFieldExecute). */
#define TAVREL_FIELD_ERROR_REGION -17
/* No noise estimate: too few bins of the scan's spectrum lie beyond the
 * antenna's evanescent spectrum (tavrelFieldEstimateNoise; also
 * tavrelFieldExecute under the discrepancy rule without a noise level). */
#define TAVREL_FIELD_ERROR_NOISE -18
/* A non-null transform handle that this library did not create or has
 * already destroyed (a second tavrelFieldDestroy included): nothing behind
 * it is read or written. */
#define TAVREL_FIELD_ERROR_HANDLE -19
/* tavrelFieldExecute: the arithmetic overflowed (the radiated power, which
 * sums the squares of every result, is not a number), e.g. for near-field
 * values close to the largest double; no results are kept. */
#define TAVREL_FIELD_ERROR_NOT_FINITE -20

/* A sentence for a status code: a static string that is never null and
 * never freed ("unknown status" for a code not listed above). */
TAVREL_FIELD_API const char *tavrelFieldStatusMessage(int32_t status);

/* ------------------------------------------------------------------------ */
/* Transform lifecycle                                                      */

/* An opaque transform: one scan, its options, its near field and the
 * results of its last tavrelFieldExecute. The handle is a token, not an
 * address, and is never reused within a process: every function that takes
 * a transform refuses one that this library did not create or has already
 * destroyed with HANDLE (a null one with NULL_ARGUMENT), reading and
 * writing nothing. */
typedef struct tavrelFieldTransformRecord *tavrelFieldTransform;

/* Creates a transform of `method` with default options and writes it
 * through `transform` (NULL on failure). Errors: NULL_ARGUMENT (null
 * `transform`), METHOD, ALLOCATION. */
TAVREL_FIELD_API int32_t tavrelFieldCreate(int32_t method, tavrelFieldTransform *transform);

/* Releases the transform and everything it holds; the handle is dead from
 * then on. A null transform is accepted and does nothing (SUCCESS).
 * Errors: HANDLE (a transform already destroyed, or not one of this
 * library's). */
TAVREL_FIELD_API int32_t tavrelFieldDestroy(tavrelFieldTransform transform);

/* Sets one option (TAVREL_FIELD_OPTION_*). A change of a solver option
 * (iterations, residual target, stagnation limit, stopping rule, noise
 * level) of a source-reconstruction
 * transform discards its results (ORDER until the next tavrelFieldExecute);
 * the thread count never changes a result. The solver options are accepted,
 * and ignored, by a plane-wave transform. Errors: NULL_ARGUMENT, OPTION
 * (nothing changed). */
TAVREL_FIELD_API int32_t tavrelFieldSetOption(tavrelFieldTransform transform, int32_t option,
                                              double value);

/* Reads one option into *value. Errors: NULL_ARGUMENT, OPTION. */
TAVREL_FIELD_API int32_t tavrelFieldGetOption(tavrelFieldTransform transform, int32_t option,
                                              double *value);

/* Describes the scan: countX columns stepX metres apart starting at
 * x = originX, countY rows stepY metres apart starting at y = originY, in
 * the plane z = scanDistance (metres, >= 0; > 0 for source reconstruction,
 * checked by tavrelFieldExecute). Counts from 2 up; steps finite and
 * positive (a scan that runs towards -x or -y is given with its samples reordered).
 * Discards any near field and results. Errors: NULL_ARGUMENT, GRID,
 * SCAN_DISTANCE (nothing changed). */
TAVREL_FIELD_API int32_t tavrelFieldSetGrid(tavrelFieldTransform transform, int64_t countX,
                                            int64_t countY, double originX, double originY,
                                            double stepX, double stepY, double scanDistance);

/* Loads the measured field at `frequency` (Hz): ex and ey are the complex x
 * and y components, countX * countY complex values each (2 * countX *
 * countY doubles, interleaved, x fastest), V/m for physical results. The
 * library copies them. Discards the results of an earlier execution.
 * Errors: NULL_ARGUMENT, ORDER (no grid), FREQUENCY, NEAR_FIELD (a value
 * that is not finite), ALLOCATION (nothing changed on any error). */
TAVREL_FIELD_API int32_t tavrelFieldSetNearField(tavrelFieldTransform transform, double frequency,
                                                 const double *ex, const double *ey);

/* Runs the transform of the loaded near field: for the plane-wave method
 * the weighted aperture samples; for source reconstruction the CGLS
 * reconstruction of the sources (the whole cost of the method). Both then
 * integrate the radiated power (tavrelFieldRadiatedPower). The results stay
 * until the next tavrelFieldSetGrid, tavrelFieldSetNearField, solver option
 * change or tavrelFieldExecute. Errors: NULL_ARGUMENT, ORDER (no near
 * field), SCAN_DISTANCE, PROBE (see tavrelFieldSetProbe), NOISE (the
 * discrepancy rule without a noise level, on a scan that allows no
 * estimate), REGION (see tavrelFieldSetSourceRegion), ALLOCATION (also for
 * a grid of more than some 4000 wavelengths, lengthX + lengthY, whose power
 * quadrature would need over 16384 nodes along an axis or 2^26 in all, and
 * for one whose samples lie tens of wavelengths apart, whose quadrature
 * would need more than 4096 directions per sample and 2^16 in all),
 * GRID and SCAN_DISTANCE also for a scan whose results would not be
 * finite at the loaded frequency (see those statuses), NOT_FINITE,
 * INTERNAL; on any error the transform holds no results. */
TAVREL_FIELD_API int32_t tavrelFieldExecute(tavrelFieldTransform transform);

/* The rms noise amplitude of one complex sample of one component (the
 * near field's unit), estimated from the loaded near field: from the bins
 * of its two-dimensional spectrum (a DFT of the countX x countY samples,
 * each component windowed by the four-term Blackman-Harris window, whose
 * sidelobes are 92 dB down) whose transverse wavenumber K has
 * K^2 > k^2 + (ln(1e5) / scanDistance)^2: evanescent waves there have
 * decayed by 100 dB over the scan distance, so only noise, white and alike
 * in every bin, remains. *rms = sqrt(P / 2), P the mean over those bins of
 * both components' |DFT|^2 divided by the window's sum of squares; *bins
 * the number of bins. Needs at least max(16, 2 % of all) such bins: steps
 * well below half a wavelength at the scan distance (at 3 wavelengths, a
 * step of 0.4 wavelengths leaves a few per cent). Any method; reads only
 * the grid and near field. Errors: NULL_ARGUMENT, ORDER (no near field),
 * SCAN_DISTANCE (not above 0), NOISE (too few bins: *bins written, *rms
 * not), ALLOCATION, INTERNAL. */
TAVREL_FIELD_API int32_t tavrelFieldEstimateNoise(tavrelFieldTransform transform, double *rms,
                                                  int64_t *bins);

/* ------------------------------------------------------------------------ */
/* Probe correction (both methods)                                          */

/* Doubles per probe element in the arrays of tavrelFieldSetProbe. */
#define TAVREL_FIELD_PROBE_ELEMENT_DOUBLES 15

/* Gives the probes whose outputs the near field holds: the x component
 * (ex of tavrelFieldSetNearField) is the output of the x channel, ey that of
 * the y channel. From then on the far field, at every direction and at the
 * nodes of the power quadrature (so radiated power and directivity too), is
 * the probe-corrected one. Plane-wave method: the transmission equation's
 * two channels inverted direction by direction. Source reconstruction: the
 * probe inside the forward operator, whose kernel is then the exact output
 * of each mounted channel (V below, all near-zone terms) for a unit source
 * of each cell, so that the sources (tavrelFieldSources) explain the probe
 * outputs and radiate the corrected field; the residuals are those of the
 * probe outputs. The ideal probe keeps the operator of libtavrel_srm.
 *
 * A probe is a list of elementary dipoles in its own frame: the probe
 * points along its +z axis, its principal polarisation (the channel
 * recorded as x) is along its +x axis, its reference point is the origin.
 * Element e is TAVREL_FIELD_PROBE_ELEMENT_DOUBLES doubles from
 * elements[15 e]:
 *   [0 ... 2]   position x, y, z, metres, probe frame;
 *   [3 ... 8]   electric moment p (A m), x, y, z, each real then imaginary;
 *   [9 ... 14]  magnetic current moment m (V m), likewise.
 * Its transmitting pattern is F(u) = Sum [p - (p . u) u - (u x m) / eta0]
 * exp(+j k u . r) towards the unit direction u, and by reciprocity it
 * records V(P) = Sum (p . E(P + r) - m . H(P + r)) of an incident field at
 * the mounted reference point P (any common scale and phase of the moments
 * only scales the result).
 * Mounting: the x channel has probe +x along scan +x and probe +z towards
 * the antenna (scan -z), hence probe +y along scan -y; the y channel is
 * that mounting turned +90 degrees about the scan z axis (probe +x along
 * scan +y, probe +y along scan +x). The y channel is recorded by probeY
 * (countY elements) so mounted, or with countY = 0 by the x channel's probe
 * turned. countX = 0 is the ideal probe (a unit x-directed electric dipole
 * at the origin, which records Ex and Ey): no correction, the results of a
 * transform without a probe, bit for bit; countY must then be 0 too.
 *
 * Where the two channels do not determine the field of a direction (a
 * singular 2 x 2 system, e.g. a null of the probe's pattern, or one whose
 * determinant is below 1e-8 times the one straight ahead: the exact
 * horizon, where probes of transverse dipoles do not see E_theta) the
 * plane-wave far field is NaN there and the power quadrature leaves that node out; the
 * propagated near field (tavrelFieldPropagate) of the plane-wave method is
 * that of the probe outputs as given, uncorrected; that of the source
 * reconstruction is the sources' field, corrected. The library copies the elements. Discards the
 * results of an earlier execution (ORDER until the next tavrelFieldExecute).
 * tavrelFieldExecute refuses probes whose channels do not determine the
 * field straight ahead at the loaded frequency (PROBE).
 * Errors: NULL_ARGUMENT (null transform, or null elements with a count
 * above 0), COUNT (a negative
 * count, or countY > 0 with countX = 0), PROBE (a value that is not
 * finite), ALLOCATION (nothing changed on any error). */
TAVREL_FIELD_API int32_t tavrelFieldSetProbe(tavrelFieldTransform transform, int64_t countX,
                                             const double *elementsX, int64_t countY,
                                             const double *elementsY);

/* ------------------------------------------------------------------------ */
/* Source region (source reconstruction)                                    */

/* Confines the equivalent sources to the cells whose centres lie in the
 * rectangle xMin <= x <= xMax, yMin <= y <= yMax of the aperture plane
 * (metres, the scan's coordinates; an edge within a millionth of a cell
 * step of a cell keeps it): the other cells are held at zero, and the
 * reconstruction fits the data with the cells inside alone. Infinite edges
 * leave that side open; all four infinite (-INFINITY, INFINITY, -INFINITY,
 * INFINITY) is the default, no confinement, and a region that holds every
 * cell gives the results of an unconfined transform bit for bit.
 *
 * Give the antenna's extent (with a margin of about a wavelength for
 * the fields at its rim) where the scan is sampled coarser than half a
 * wavelength: such a scan cannot tell a beam from its alias (a direction
 * whose transverse wavenumber differs by a multiple of 2 pi / step), and
 * unconfined CGLS shares the power between the two; confined sources would
 * radiate the alias into a part of the scan far from the antenna, which the
 * data do not show, and so put it into the beam. The sources the call
 * tavrelFieldSources returns are still those of the whole source grid,
 * zero outside.
 *
 * Discards the results of an earlier execution (ORDER until the next
 * tavrelFieldExecute). tavrelFieldExecute returns REGION when no cell of
 * the source grid lies in the region. Errors: NULL_ARGUMENT, METHOD
 * (plane-wave transform), REGION (an edge that is NaN, xMin > xMax or
 * yMin > yMax; nothing changed). */
TAVREL_FIELD_API int32_t tavrelFieldSetSourceRegion(tavrelFieldTransform transform, double xMin,
                                                    double xMax, double yMin, double yMax);

/* ------------------------------------------------------------------------ */
/* Far field (after tavrelFieldExecute)                                     */
/* eTheta and ePhi receive complex values (interleaved doubles), volts for a
 * near field in V/m; see Conventions. Errors of all four: NULL_ARGUMENT,
 * ORDER, COUNT, DIRECTION, ALLOCATION (also for a direction count whose
 * outputs would exceed the address space). A count of 0 writes nothing (null outputs
 * are then accepted). */

/* At `count` directions (theta[i], phi[i]), radians, any phi, theta in
 * [-pi/2, pi/2]. eTheta, ePhi: count complex values each. */
TAVREL_FIELD_API int32_t tavrelFieldFarField(tavrelFieldTransform transform, int64_t count,
                                             const double *theta, const double *phi, double *eTheta,
                                             double *ePhi);

/* On the grid theta_i = thetaStart + i thetaStep (i < thetaCount), phi_j =
 * phiStart + j phiStep (j < phiCount), radians; every theta_i in
 * [-pi/2, pi/2]. Element i * phiCount + j. The maps of libtavrel_pw and
 * libtavrel_srm are thetaStart = -80 deg, thetaStep = 160 deg /
 * (thetaCount - 1), phiStart = 0, phiStep = 180 deg / (phiCount - 1). */
TAVREL_FIELD_API int32_t tavrelFieldFarFieldThetaPhi(tavrelFieldTransform transform,
                                                     int64_t thetaCount, double thetaStart,
                                                     double thetaStep, int64_t phiCount,
                                                     double phiStart, double phiStep,
                                                     double *eTheta, double *ePhi);

/* On the grid of direction cosines u_i = uStart + i uStep (i < uCount),
 * v_j = vStart + j vStep (j < vCount), u = sin th cos ph, v = sin th sin ph;
 * element j * uCount + i (u fastest). A point with u^2 + v^2 > 1 is no
 * direction: both components are NaN there. At u = v = 0, ph = 0. */
TAVREL_FIELD_API int32_t tavrelFieldFarFieldUV(tavrelFieldTransform transform, int64_t uCount,
                                               double uStart, double uStep, int64_t vCount,
                                               double vStart, double vStep, double *eTheta,
                                               double *ePhi);

/* On the azimuth-over-elevation grid az_i = azimuthStart + i azimuthStep
 * (i < azimuthCount), el_j = elevationStart + j elevationStep
 * (j < elevationCount), radians, r = (sin az cos el, sin el, cos az cos el);
 * element j * azimuthCount + i (azimuth fastest). The components are still
 * the IEEE eTheta and ePhi of that direction. A direction behind the
 * aperture plane (cos az cos el < 0) gives NaN in both components. */
TAVREL_FIELD_API int32_t tavrelFieldFarFieldAzEl(tavrelFieldTransform transform,
                                                 int64_t azimuthCount, double azimuthStart,
                                                 double azimuthStep, int64_t elevationCount,
                                                 double elevationStart, double elevationStep,
                                                 double *eTheta, double *ePhi);

/* ------------------------------------------------------------------------ */
/* Power and directivity                                                    */

/* The power radiated through the scan plane, watts for a near field in
 * V/m: P = (1 / (2 eta0)) Int |F|^2 dOmega over the forward half-space,
 * which is (1 / (8 pi^2 eta0)) Int Int |A|^2 gamma / k dkx dky over the
 * visible region. Computed by tavrelFieldExecute with a quadrature of its
 * own (Gauss-Legendre in u times Gauss-Chebyshev along v, at a resolution
 * set by the aperture size in wavelengths), so it does not depend on any
 * direction grid a caller asks for. Errors: NULL_ARGUMENT, ORDER. */
TAVREL_FIELD_API int32_t tavrelFieldRadiatedPower(tavrelFieldTransform transform, double *watts);

/* The sector power of libtavrel_pw or libtavrel_srm, for comparison: the sum
 * (1 / (2 eta0)) Sum |sin theta_i| (|eTheta|^2 + |ePhi|^2) |thetaStep|
 * |phiStep| over a theta-phi map laid out as by tavrelFieldFarFieldThetaPhi
 * (thetaCount x phiCount complex values each), with theta_i = thetaStart +
 * i thetaStep and the columns that `rule` (TAVREL_FIELD_SECTOR_*) takes.
 * Reads no transform. Errors: NULL_ARGUMENT, SECTOR, COUNT. */
TAVREL_FIELD_API int32_t tavrelFieldSectorPower(int32_t rule, int64_t thetaCount, double thetaStart,
                                                double thetaStep, int64_t phiCount, double phiStep,
                                                const double *eTheta, const double *ePhi,
                                                double *watts);

/* Directivity in dBi of `count` far-field values normalised by `watts`
 * (tavrelFieldRadiatedPower, or tavrelFieldSectorPower for the normalisation
 * of libtavrel_pw's or libtavrel_srm's maps): 10 log10(4 pi U / watts) for both components
 * together (directivity), eTheta alone (directivityTheta) and ePhi alone
 * (directivityPhi). Any of the three outputs may be null (not written); a
 * zero field gives -infinity. Reads no transform. Errors: NULL_ARGUMENT
 * (null eTheta or ePhi with count > 0), COUNT, POWER. */
TAVREL_FIELD_API int32_t tavrelFieldDirectivity(double watts, int64_t count, const double *eTheta,
                                                const double *ePhi, double *directivity,
                                                double *directivityTheta, double *directivityPhi);

/* ------------------------------------------------------------------------ */
/* Near field on another plane (after tavrelFieldExecute)                   */

/* The field on the plane at height z (metres, z >= 0; z = 0 is the
 * aperture, z = scanDistance the scan plane) at the scan's x-y samples:
 * ex, ey and, unless null, ez receive countX * countY complex values each
 * (x fastest). The plane-wave spectrum of the scan (of the reconstructed
 * sources for source reconstruction), taken by FFT on the grid zero-padded
 * to at least twice its size, is propagated by exp(-j gamma (z - d))
 * (exp(-j gamma z) from the sheet for source reconstruction) and keeps only
 * the components with kx^2 + ky^2 <= (spectrumLimit k)^2: spectrumLimit = 1
 * keeps the visible spectrum (the usual choice for z < scanDistance, where
 * the evanescent part would grow without bound); above 1 it keeps that much
 * of the evanescent spectrum, INFINITY all of it. Unlike the far field, the
 * plane-wave method's spectrum here weighs every sample alike, so that at
 * z = scanDistance with an unlimited spectrum the scan comes back sample for
 * sample. ez comes from A_z = -(kx A_x + ky A_y) / gamma, which a truncated
 * scan leaves large near the visible rim (gamma -> 0): it is trustworthy
 * where the scan is sampled finer than half a wavelength (the rim then lies
 * inside the FFT's band). Errors: NULL_ARGUMENT, ORDER, PLANE, ALLOCATION,
 * INTERNAL. */
TAVREL_FIELD_API int32_t tavrelFieldPropagate(tavrelFieldTransform transform, double z,
                                              double spectrumLimit, double *ex, double *ey,
                                              double *ez);

/* ------------------------------------------------------------------------ */
/* Source reconstruction (after tavrelFieldExecute)                         */

/* The reconstructed sources s (V/m; see Conventions) of the cells at
 * (originX + ix cellStepX, originY + iy cellStepY, 0): sourceX and sourceY
 * receive cellCountX * cellCountY complex values each (x fastest), the
 * source grid of tavrelFieldSourceGrid (the scan grid, countX * countY
 * values, unless TAVREL_FIELD_OPTION_SOURCE_DIVISOR refines it). Errors:
 * NULL_ARGUMENT, METHOD (plane-wave transform), ORDER. */
TAVREL_FIELD_API int32_t tavrelFieldSources(tavrelFieldTransform transform, double *sourceX,
                                            double *sourceY);

/* The source grid of the last execution: cells along x and y (countX and
 * countY of the scan with a divisor of 1, (count - 1) q + 1 with q), and
 * the steps between them (metres); the first cell lies under the first
 * sample. Errors: NULL_ARGUMENT, METHOD, ORDER. */
TAVREL_FIELD_API int32_t tavrelFieldSourceGrid(tavrelFieldTransform transform, int64_t *countX,
                                               int64_t *countY, double *stepX, double *stepY);

/* The number of CGLS iterations the last execution ran (source updates; 0
 * for a field that is zero). Errors: NULL_ARGUMENT, METHOD, ORDER. */
TAVREL_FIELD_API int32_t tavrelFieldIterationCount(tavrelFieldTransform transform, int64_t *count);

/* The relative residual 100 |b - A x| / |b| (percent) after each iteration,
 * in order: residuals[i] for iteration i, the last one being that of the
 * sources kept. Writes min(capacity, iteration count) values. Errors:
 * NULL_ARGUMENT (null residuals with capacity > 0), METHOD, ORDER,
 * COUNT. */
TAVREL_FIELD_API int32_t tavrelFieldResiduals(tavrelFieldTransform transform, int64_t capacity,
                                              double *residuals);

/* Why the last execution's solver stopped: a TAVREL_FIELD_STOP_* code into
 * *reason. Errors: NULL_ARGUMENT, METHOD, ORDER. */
TAVREL_FIELD_API int32_t tavrelFieldStopReason(tavrelFieldTransform transform, int32_t *reason);

#ifdef __cplusplus
}
#endif

#endif /* TAVREL_FIELD_H */
