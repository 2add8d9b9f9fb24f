// Radiation of the reconstructed sources to the far field: the direction
// grid of a full map, the radiation sum over the cells, and the factor that
// turns the sums into the field at 1000 m.
#ifndef TAVREL_SRM_RADIATION_H
#define TAVREL_SRM_RADIATION_H

#include "srm/radiation_sum.h"
#include "maps/session.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace srm {

using tavrel::Complex;

// Step of a grid of `count` samples over `span` degrees, rounded to single
// precision. A count of 1 divides by zero and gives +infinity.
float gridStep(double span, std::uint16_t count);

// Theta sample i of a grid from -80 to +80 degrees, radians; the product of
// index and step is single precision.
float thetaSample(std::size_t i, float thetaStep);

// Phi sample j of a grid from 0 to 180 degrees, radians.
float phiSample(std::size_t j, float phiStep);

// -j k 120 pi / (4 pi 1000) e^(+j 1000 k): the field at 1000 m for the
// free-space impedance 120 pi.
struct FarFieldFactor {
  double a; // real part
  double b; // imaginary part
};
FarFieldFactor farFieldFactor(double wavenumber);

inline Complex timesFactor(Complex value, FarFieldFactor factor) {
  return Complex(value.real() * factor.a - value.imag() * factor.b,
                 value.imag() * factor.a + value.real() * factor.b);
}

// The work arrays of a full map, thetaCount x phiCount elements each but
// for the angle tables.
struct MapWork {
  Complex *farField1, *farField2;
  Complex *farFieldCircularPlus, *farFieldCircularMinus;
  float *angleSamples;      // thetaCount theta samples, then phiCount phi samples
  double *axisTrigonometry; // 2 (thetaCount + phiCount)
  double *powerTerms;       // each direction's share of the power sum
};

struct MapRadiation {
  float thetaStep, phiStep; // degrees
  double powerSum;          // sum of |sin theta| |E|^2 over the directions
};

// Writes thetaAngles and phiAngles and the angle tables, radiates the
// session's sources to every direction into farField1 and farField2 (the
// two circular work arrays are left to the outputs), applies the far-field
// factor and takes the power terms in the same pass, then sums the radiated
// power. radiation is allocated for the session's grid.
MapRadiation radiateMap(const Session &session, double wavenumber, std::uint16_t thetaCount,
                        std::uint16_t phiCount, float *thetaAngles, float *phiAngles,
                        const MapWork &work, RadiationWork &radiation);

// The cut at `phi`: writes thetaAngles (never read back) and leaves in
// farField1 and farField2 (pointCount elements each, overwritten) the far
// field of the session's sources after the factor. directionTable is work
// storage of 2 * pointCount values, the kernel's own theta and phi tables.
// A cut at one of a map's phi samples equals that map column bit for bit.
void radiateCut(const Session &session, double wavenumber, std::uint16_t pointCount, float phi,
                float *thetaAngles, float *directionTable, Complex *farField1, Complex *farField2,
                RadiationWork &radiation);

} // namespace srm
} // namespace tavrel

#endif
