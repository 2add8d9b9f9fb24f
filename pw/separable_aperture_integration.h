// Plane-wave integration of the scan aperture with the phase factor
// separated along the grid axes: exp(j(kx x + ky y)) = exp(j kx x) exp(j ky y),
// so a direction needs countX + countY phase factors instead of
// countX * countY, and the trapezoidal double sum becomes a product of the
// weighted sample matrix with tables of those factors, formed for several
// directions at once. Inputs, outputs and the per-direction folding,
// obliquity, distance phase and polarisation resolution are those of
// ApertureIntegration; the sums agree with its sums to double-precision
// rounding.
#ifndef TAVREL_PW_SEPARABLE_APERTURE_INTEGRATION_H
#define TAVREL_PW_SEPARABLE_APERTURE_INTEGRATION_H

#include "allocation.h"
#include "session.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace pw {

// Work storage of SeparableApertureIntegration for one grid, sized from the
// grid and from the thread count that the calling thread's next parallel
// region will have. A caller allocates it with its other work arrays, so
// that a failure is known before any output is written. Only the kernel
// reads or writes the arrays.
struct SeparableApertureWork {
  SeparableApertureWork(std::int32_t countX, std::int32_t countY);

  bool allocated() const {
    return weighted1 && weighted2 && residualX && residualY && tiles;
  }
  // The phase tables of one thread, aligned for the vector loads.
  double *tile(int thread) const;

  std::int32_t countX;
  std::int32_t countY;
  int threadCount;
  std::size_t tileDoubles; // per thread
  WorkArray<Complex> weighted1; // samples times their trapezoidal weights
  WorkArray<Complex> weighted2;
  WorkArray<double> residualX; // offsets of the coordinates from a regular grid
  WorkArray<double> residualY;
  WorkArray<double> tiles;
};

// The arguments of ApertureIntegration, plus work storage allocated for the
// same countX and countY. countX and countY must be at least 2: the
// spacings are taken from the first two coordinates. Coordinates that are a
// regular grid rounded to single precision (what the callers lay down) build
// their phase tables by recurrence; any other coordinates get every phase
// factor from a sine and a cosine.
void SeparableApertureIntegration(
    const Complex *nearField1, const Complex *nearField2,
    const float *apertureX, std::int32_t countX, const float *apertureY,
    std::int32_t countY, const float *thetaAngles, const float *phiAngles,
    std::int32_t thetaCount, std::int32_t phiCount, Complex *farField1,
    Complex *farField2, double frequency, double z,
    SeparableApertureWork &work);

} // namespace pw
} // namespace tavrel

#endif
