// The radiation sum of the reconstructed sources taken cell by cell, every
// phase factor of every direction evaluated on its own: the reference that
// the library's radiateSources is checked against.
#ifndef TAVREL_ORACLES_LITERAL_RADIATION_H
#define TAVREL_ORACLES_LITERAL_RADIATION_H

#include "common/complex.h"

#include <cstddef>

namespace tavrel {
namespace srm {

// Adds the field of every cell s = 0 ... N - 1, in this order, into
// farField1 (theta component) and farField2 (phi component) of each of the
// directionCount directions. Parallel over directions; each direction is
// summed on one thread, so the result equals a sequential run.
void literalRadiateSources(const float *directionTheta, const float *directionPhi,
                           std::size_t directionCount, const Complex *sourceX,
                           const Complex *sourceY, const float *cellX, const float *cellY,
                           const float *cellZ, const float *cellArea, std::size_t count,
                           double wavenumber, Complex *farField1, Complex *farField2);

} // namespace srm
} // namespace tavrel

#endif
