// What each map library implements behind the far-field entry points of
// far_field_entry_points.cpp: the full map, the cut and the parameters,
// with that library's checks and conventions (map_conventions.h). Each
// returns the entry point's status and throws nothing it does not expect
// the entry point to catch.
#ifndef TAVREL_MAPS_MAP_LIBRARY_H
#define TAVREL_MAPS_MAP_LIBRARY_H

#include "maps/direction_outputs.h"
#include "maps/session.h"

#include <cstdint>

namespace tavrel {
namespace maps {

// tavrelGetFarField; session is null for a zero handle.
std::int32_t farFieldMap(Session *session, std::uint16_t thetaCount, std::uint16_t phiCount,
                         const MapOutputs &outputs);

// tavrelGetFarFieldLinearPolarizationBiSection.
std::int32_t farFieldCut(const Session *session, std::uint16_t pointCount, float phi,
                         float inputPower, const CutOutputs &outputs);

// tavrelGetFarFieldParameters (the handle is not used).
std::int32_t farFieldParameters(std::uint16_t thetaCount, std::uint16_t phiCount, float inputPower,
                                float reflection, float radiatedPower, const float *directivity,
                                const ParameterOutputs &outputs);

} // namespace maps
} // namespace tavrel

#endif
