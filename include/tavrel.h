/*
 * tavrel: planar near-field to far-field transformation.
 *
 * The one public header of both libraries, libtavrel_pw (plane-wave spectrum
 * integration) and libtavrel_srm (equivalent-source reconstruction). Both
 * export exactly these seven functions with these signatures, so a host may
 * load either one.
 *
 * Call order: tavrelOpen, tavrelSetSessionInfo, tavrelSetNearField, then any
 * number of tavrelGetFarField, tavrelGetFarFieldLinearPolarizationBiSection
 * and tavrelGetFarFieldParameters, and finally tavrelClose.
 *
 * Every function returns 0 on success and -1 when a session or argument is
 * rejected or an allocation fails. Nothing is logged, nothing throws, and the
 * libraries keep no state outside the sessions but the set of handles they
 * have issued and not closed. Calls on one session must not overlap (a
 * close included); calls on different sessions are independent.
 *
 * Units: lengths in millimetres, frequency in hertz, angles and phases in
 * radians, amplitudes linear, powers in dBm, directivity and gain in dBi,
 * reflection in dB, efficiencies and the axial ratio as linear ratios.
 *
 * Sample order: every per-sample array holds countX * countY elements; the
 * sample of column ix and row iy is element iy * countX + ix (x fastest).
 * Map order: theta sample i and phi sample j is element i * phiCount + j
 * (phi fastest). Theta runs from -80 to +80 degrees, phi from 0 to 180
 * degrees, both ends included; a negative theta at phi is the direction of
 * the positive theta at phi + 180 degrees.
 *
 * Conventions. The two libraries read and write the same arrays but do not
 * mean the same by all of them. The tables below say what each input and
 * output is physically. E_theta and E_phi are the far-field components along
 * the spherical unit vectors theta^ and phi^ of the direction (z is the
 * normal of the scan plane, pointing from the antenna to the scan); "right"
 * and "left" are the IEEE hands; Gamma is the input reflection coefficient.
 * The rows hold when each library is given the y component with the sign its
 * table states. Both libraries take the time dependence exp(+j omega t): a
 * sample of amplitude a and phase p is the field a cos(omega t + p).
 *
 * libtavrel_pw (plane-wave integration)
 *   component 2 of the near field   -Ey (Ey with pi added to its phase)
 *   directivity1, directivity2      the E_phi part, the E_theta part
 *   directivityCircularPlus, Minus  right hand (E_phi - j E_theta)/sqrt 2, left hand
 *   tiltAngle                       angle of the major axis from phi^ towards
 *                                   -theta^, in [-pi/2, pi/2]
 *   rotationSense                   0 right hand, 1 left hand
 *   radiatedPower, gains of a cut   51.37 dB above the physical value for a
 *                                   near field in V/m: 20 log10(300 c0), with
 *                                   c0 = 1.2343032249210577 the field scale of
 *                                   the kernel
 *   reflection (parameters)         20 log10 |Gamma| (mismatch 1 - |Gamma|^2)
 *   OpenMP thread count             never set: parallel regions use the
 *                                   calling thread's setting
 *
 * libtavrel_srm (equivalent-source reconstruction)
 *   component 2 of the near field   +Ey
 *   directivity1, directivity2      the E_phi part, the E_theta part
 *   directivityCircularPlus, Minus  right hand (E_phi - j E_theta)/sqrt 2, left hand
 *   tiltAngle                       angle of the major axis from phi^ towards
 *                                   -theta^, in [-pi/2, pi/2]
 *   rotationSense                   0 right hand, 1 left hand
 *   radiatedPower, gains of a cut   51.52 dB above the physical value for a
 *                                   near field in V/m: 10 log10(120 pi eta0),
 *                                   eta0 = 376.73031346177 ohm
 *   reflection (parameters)         10 log10 |Gamma|: the mismatch is
 *                                   1 - 10^(reflection / 5), so pass half of
 *                                   20 log10 |Gamma|
 *   OpenMP thread count             tavrelGetFarField sets the calling
 *                                   thread's count to four and leaves it at
 *                                   four when it returns; a cut runs with the
 *                                   count then in force
 *
 * In both, parallel regions run on fewer threads, down to the calling
 * thread alone, where a limit of the process (address space, number of
 * processes) keeps the OpenMP runtime from creating them; the runtime would
 * otherwise end the process inside the call.
 *
 * In both, rotationSense is written only where the sense of the ellipse is
 * defined and is left untouched elsewhere (the phases of the two components
 * exactly equal or opposite, as for a zero field, or not a number), so a
 * caller pre-fills the array with a value of its own, e.g. 255, to tell such
 * directions apart. Where the field is linear to
 * rounding the tilt may be that of the vanishing minor axis, pi/2 away from
 * the field's line. Directivity maps do not depend on the field's scale; the
 * power offsets above are independent of the frequency and the grid.
 */
#ifndef TAVREL_H
#define TAVREL_H

#include <stdint.h>

#if defined(__GNUC__)
#define TAVREL_API __attribute__((visibility("default")))
#else
#define TAVREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Names a session of the library that issued it; 0 stands for no session.
 * Every call that takes a session refuses with -1, touching nothing, a
 * handle that this library did not issue or has already closed (a second
 * tavrelClose included): a handle of the other library, a made-up value,
 * 0. Handles are never reused within a process. */
typedef int64_t SessionHandle;

/* Creates an empty session and writes its handle through `handle`.
 * Returns -1 (and writes 0) if the session cannot be allocated, -1 for a
 * null `handle`. */
TAVREL_API int32_t tavrelOpen(SessionHandle *handle);

/* Releases the session and everything it holds; the handle is dead from
 * then on. -1 for a handle that is not a live session (see above). */
TAVREL_API int32_t tavrelClose(SessionHandle handle);

/* Describes the scan grid: countX columns spaced stepX mm, countY rows
 * spaced stepY mm, scan plane scanDistance mm in front of the antenna.
 * Nothing is validated here (the far-field calls reject unusable grids).
 * Replaces the session's equivalent-source arrays; changing countX or countY
 * leaves any loaded near field unusable until tavrelSetNearField runs again.
 * Returns -1 if an array cannot be allocated (the five values are stored
 * anyway) or for a handle that is not a live session. */
TAVREL_API int32_t tavrelSetSessionInfo(SessionHandle handle, uint16_t countX, uint16_t countY,
                                        float stepX, float stepY, float scanDistance);

/* Loads the measured field: linear amplitude and phase (radians) of the x
 * component (1) and the y component (2) at every sample, countX * countY
 * floats each, and the frequency in hertz. Returns -1 before changing
 * anything for a handle that is not a live session, a null array or a grid
 * without samples; -1 after releasing the old field (the frequency is
 * stored) if an array cannot be allocated. */
TAVREL_API int32_t tavrelSetNearField(SessionHandle handle, const float *amplitude1,
                                      const float *phase1, const float *amplitude2,
                                      const float *phase2, float frequency);

/* Full far-field map on thetaCount x phiCount directions. Every map has
 * thetaCount * phiCount elements; thetaAngles has thetaCount, phiAngles
 * phiCount elements; radiatedPower (dBm, power radiated into the computed
 * sector) is one float. rotationSense is written only where the sense of the
 * polarisation ellipse is defined: pre-fill it (see Conventions above). */
TAVREL_API int32_t tavrelGetFarField(SessionHandle handle, uint16_t thetaCount, uint16_t phiCount,
                                     float *directivity, float *directivity1, float *directivity2,
                                     float *directivityCircularPlus,
                                     float *directivityCircularMinus, float *axialRatio,
                                     float *tiltAngle, uint8_t *rotationSense, float *thetaAngles,
                                     float *phiAngles, float *radiatedPower);

/* One phi cut of pointCount theta samples from -80 to +80 degrees, with the
 * pattern outputs as gains relative to inputPower (dBm). Every output array
 * has pointCount elements. libtavrel_pw computes it from the near field and
 * takes any phi. libtavrel_srm radiates the sources of the last successful
 * tavrelGetFarField on the session (-1 if there was none since the last
 * tavrelSetSessionInfo) and takes phi in [0, 3.14159265358979] only. */
TAVREL_API int32_t tavrelGetFarFieldLinearPolarizationBiSection(
    SessionHandle handle, uint16_t pointCount, float phi, float inputPower, float *directivity,
    float *directivity1, float *directivity2, float *directivityCircularPlus,
    float *directivityCircularMinus, float *axialRatio, float *tiltAngle, uint8_t *rotationSense,
    float *thetaAngles);

/* Peak gain, peak realized gain, EIRP and the two efficiencies from a
 * directivity map (thetaCount * phiCount floats, dBi), the input power
 * (dBm), the input reflection (dB, read as the library's table above states)
 * and the radiated power (dBm). The handle is not used. Returns -1, writing
 * nothing, for a null output pointer or a null map with thetaCount *
 * phiCount above 0; 0 otherwise. The peak of an empty map is not a number in
 * libtavrel_pw; libtavrel_srm takes the peak as at least 2.2250738585072014e-308
 * dBi, so a map at or below 0 dBi everywhere counts as 0 dBi. */
TAVREL_API int32_t tavrelGetFarFieldParameters(SessionHandle handle, uint16_t thetaCount,
                                               uint16_t phiCount, float inputPower,
                                               float reflection, float radiatedPower,
                                               const float *directivity, float *gain,
                                               float *realizedGain, float *eirp,
                                               float *totalEfficiency, float *radiationEfficiency);

#ifdef __cplusplus
}
#endif

#endif /* TAVREL_H */
