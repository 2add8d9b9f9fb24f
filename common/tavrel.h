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
 * libraries keep no state outside the sessions. Calls on one session must not
 * overlap; calls on different sessions are independent.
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

/* Carries the address of a session; 0 stands for no session. */
typedef int64_t SessionHandle;

/* Creates an empty session and writes its handle through `handle`.
 * Returns -1 (and writes 0) if the session cannot be allocated, -1 for a
 * null `handle`. */
TAVREL_API int32_t tavrelOpen(SessionHandle *handle);

/* Releases the session and everything it holds. -1 for a zero handle. */
TAVREL_API int32_t tavrelClose(SessionHandle handle);

/* Describes the scan grid: countX columns spaced stepX mm, countY rows
 * spaced stepY mm, scan plane scanDistance mm in front of the antenna.
 * Nothing is validated here (the far-field calls reject unusable grids).
 * Replaces the session's equivalent-source arrays; changing countX or countY
 * leaves any loaded near field unusable until tavrelSetNearField runs again.
 * Returns -1 if an array cannot be allocated (the five values are stored
 * anyway) or for a zero handle. */
TAVREL_API int32_t tavrelSetSessionInfo(SessionHandle handle, uint16_t countX,
                                        uint16_t countY, float stepX,
                                        float stepY, float scanDistance);

/* Loads the measured field: linear amplitude and phase (radians) of the x
 * component (1) and the y component (2) at every sample, countX * countY
 * floats each, and the frequency in hertz. Returns -1 before changing
 * anything for a zero handle, a null array or a grid without samples; -1
 * after releasing the old field (the frequency is stored) if an array cannot
 * be allocated. */
TAVREL_API int32_t tavrelSetNearField(SessionHandle handle,
                                      const float *amplitude1,
                                      const float *phase1,
                                      const float *amplitude2,
                                      const float *phase2, float frequency);

/* Full far-field map on thetaCount x phiCount directions. Every map has
 * thetaCount * phiCount elements; thetaAngles has thetaCount, phiAngles
 * phiCount elements; radiatedPower (dBm, power radiated into the computed
 * sector) is one float. rotationSense is written only where the sense of the
 * polarisation ellipse is defined. */
TAVREL_API int32_t tavrelGetFarField(
    SessionHandle handle, uint16_t thetaCount, uint16_t phiCount,
    float *directivity, float *directivity1, float *directivity2,
    float *directivityCircularPlus, float *directivityCircularMinus,
    float *axialRatio, float *tiltAngle, uint8_t *rotationSense,
    float *thetaAngles, float *phiAngles, float *radiatedPower);

/* One phi cut of pointCount theta samples from -80 to +80 degrees, with the
 * pattern outputs as gains relative to inputPower (dBm). Every output array
 * has pointCount elements. */
TAVREL_API int32_t tavrelGetFarFieldLinearPolarizationBiSection(
    SessionHandle handle, uint16_t pointCount, float phi, float inputPower,
    float *directivity, float *directivity1, float *directivity2,
    float *directivityCircularPlus, float *directivityCircularMinus,
    float *axialRatio, float *tiltAngle, uint8_t *rotationSense,
    float *thetaAngles);

/* Peak gain, peak realized gain, EIRP and the two efficiencies from a
 * directivity map (thetaCount * phiCount floats, dBi), the input power
 * (dBm), the input reflection (dB) and the radiated power (dBm). The handle
 * is not used. Always returns 0. */
TAVREL_API int32_t tavrelGetFarFieldParameters(
    SessionHandle handle, uint16_t thetaCount, uint16_t phiCount,
    float inputPower, float reflection, float radiatedPower,
    const float *directivity, float *gain, float *realizedGain, float *eirp,
    float *totalEfficiency, float *radiationEfficiency);

#ifdef __cplusplus
}
#endif

#endif /* TAVREL_H */
