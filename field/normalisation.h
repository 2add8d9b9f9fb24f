// Directivity from complex far fields and a normalising power, and the
// sector powers by which libtavrel_pw and libtavrel_srm normalise their
// maps (kept for comparison with them).
#ifndef TAVREL_FIELD_NORMALISATION_H
#define TAVREL_FIELD_NORMALISATION_H

#include "common/complex.h"

#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace field {

using tavrel::Complex;

// (1 / 2 eta0) Sum |sin theta_i| |F_ij|^2 |thetaStep| |phiStep| over the
// rows of the map and the columns of the rule (every one, or every one but
// the last).
double sectorPower(bool lastColumn, std::int64_t thetaCount, double thetaStart, double thetaStep,
                   std::int64_t phiCount, double phiStep, const Complex *eTheta,
                   const Complex *ePhi);

// 10 log10(4 pi U / watts) of both components, of eTheta and of ePhi; null
// outputs are skipped.
void directivityOf(double watts, std::size_t count, const Complex *eTheta, const Complex *ePhi,
                   double *directivity, double *directivityTheta, double *directivityPhi);

} // namespace field
} // namespace tavrel

#endif
