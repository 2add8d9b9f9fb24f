// The output stage: pattern integral, radiated power, the five directivity
// maps and the polarisation ellipse of every direction.
#ifndef TAVREL_PW_PATTERN_OUTPUTS_H
#define TAVREL_PW_PATTERN_OUTPUTS_H

#include "common/complex.h"
#include "maps/direction_outputs.h"
#include "maps/map_conventions.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace pw {

// The free-space impedance of the power outputs, mu0 * c in ohms.
constexpr double kFreeSpaceImpedance = kPlaneWaveConventions.impedance;

// The complex absolute value squared, as the sum of the squares of the
// parts: what every output of a direction is formed from.
double squaredMagnitude(Complex c);

// Writes element k of every output for the direction with phi component a
// and theta component b. reference is the power that 4 pi |E|^2 is divided
// by before the decibels are taken: the pattern integral of a map, or twice
// the impedance times the input power of a cut. rotationSense[k] is written
// only where the sense is defined.
void writeDirectionOutputs(Complex a, Complex b, double reference, const DirectionOutputs &outputs,
                           std::size_t k);
// The same with the squared magnitudes |a|^2 and |b|^2 (as
// squaredMagnitude gives them) already formed.
void writeDirectionOutputs(Complex a, Complex b, double squared1, double squared2, double reference,
                           const DirectionOutputs &outputs, std::size_t k);

// Directions a thread takes at once from the output loops (every direction
// on its own, so the outputs do not depend on who takes them): small enough
// that a thread without a processor for a while holds up little.
constexpr int kOutputChunk = 256;

// farField1 (phi component) and farField2 (theta component) on the uniform
// thetaCount x phiCount grid of thetaAngles and phiAngles (both counts at
// least 2; the steps come from the first two angles). Writes the eight maps
// of outputs and radiatedPower (dBm, the power into the computed sector);
// intensity is work storage of 2 * thetaCount * phiCount values. Parallel over
// directions on `threads` threads (one for few directions); the
// power is one running sum in direction order, so nothing depends on the
// thread count.
void computePatternOutputs(const Complex *farField1, const Complex *farField2,
                           const float *thetaAngles, const float *phiAngles,
                           std::int32_t thetaCount, std::int32_t phiCount,
                           const DirectionOutputs &outputs, float *radiatedPower, double *intensity,
                           int threads);

// The same with the squared magnitudes already formed: squared[2 k] and
// squared[2 k + 1] are squaredMagnitude of farField1[k] and farField2[k]
// (the plane-wave integration writes them beside the far field, so the map
// needs no pass of its own for them).
void computePatternOutputsFromSquares(const Complex *farField1, const Complex *farField2,
                                      const double *squared, const float *thetaAngles,
                                      const float *phiAngles, std::int32_t thetaCount,
                                      std::int32_t phiCount, const DirectionOutputs &outputs,
                                      float *radiatedPower, int threads);

} // namespace pw
} // namespace tavrel

#endif
