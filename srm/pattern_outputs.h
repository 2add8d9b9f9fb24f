// The pattern outputs of a set of directions: directivity (or gain) of both
// components together, of each alone and of the two circular combinations,
// and the polarisation ellipse, all relative to one reference power.
#ifndef TAVREL_SRM_PATTERN_OUTPUTS_H
#define TAVREL_SRM_PATTERN_OUTPUTS_H

#include "common/complex.h"
#include "maps/direction_outputs.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

using tavrel::Complex;

// Radiation intensity in W/sr of a field at 1000 m: |E|^2 r^2 / (240 pi).
double radiationIntensity(Complex field);

// Power radiated into the map's sector from the sum of |sin theta| |E|^2
// over its directions: the rectangle rule with the full weight
// thetaStep x phiStep at every direction.
double radiatedPowerWatts(double powerSum, float thetaStep, float phiStep);

// Decibels of a linear ratio, rounded to single precision.
float decibels(double ratio);

// Two passes in direction order: first the three linear-component maps,
// then the circular combinations (stored in the two circular work arrays)
// with their maps and the ellipse of farField1 (component 1) and farField2.
// Intensities are taken relative to referencePowerWatts / (4 pi). Every
// direction on its own, on up to `threads` threads (fewer for few
// directions), so the outputs do not depend on the thread count.
void writePatternOutputs(const Complex *farField1, const Complex *farField2,
                         Complex *farFieldCircularPlus, Complex *farFieldCircularMinus,
                         std::size_t count, double referencePowerWatts,
                         const DirectionOutputs &outputs, int threads = 1);

} // namespace srm
} // namespace tavrel

#endif
