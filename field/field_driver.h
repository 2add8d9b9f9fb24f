// The computations behind the entry points, on a transform whose arguments
// the entry points have checked: execution, far fields, power, sources.
#ifndef TAVREL_FIELD_FIELD_DRIVER_H
#define TAVREL_FIELD_FIELD_DRIVER_H

#include "field/aperture_spectrum.h"
#include "field/directions.h"
#include "field/field_transform.h"

#include <cstdint>

namespace tavrel {
namespace field {

// The spectrum of an executed transform.
ApertureSpectrum spectrumOf(const tavrelFieldTransformRecord &t);

// Runs the method on the loaded near field and stores the results; on any
// failure the transform holds none.
std::int32_t execute(tavrelFieldTransformRecord &t);

std::int32_t farField(const tavrelFieldTransformRecord &t, const DirectionSet &set, double *eTheta,
                      double *ePhi);

} // namespace field
} // namespace tavrel

#endif
