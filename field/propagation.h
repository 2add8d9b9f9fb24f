// The near field on a plane parallel to the scan, by plane-wave propagation
// of the transform's spectrum on the zero-padded grid.
#ifndef TAVREL_FIELD_PROPAGATION_H
#define TAVREL_FIELD_PROPAGATION_H

#include "field/field_transform.h"
#include "common/complex.h"

#include <cstdint>

namespace tavrel {
namespace field {

// ex, ey and (unless null) ez at height z on the scan's x-y samples;
// arguments checked by the caller. SUCCESS, ALLOCATION or INTERNAL, nothing
// written on failure.
std::int32_t propagate(const tavrelFieldTransformRecord &t, double z, double spectrumLimit,
                       Complex *ex, Complex *ey, Complex *ez);

} // namespace field
} // namespace tavrel

#endif
