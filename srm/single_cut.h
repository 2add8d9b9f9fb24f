// One phi cut radiated from the sources that the last full map stored in
// the session, normalised to an input power, so that its pattern outputs
// are gains.
#ifndef TAVREL_SRM_SINGLE_CUT_H
#define TAVREL_SRM_SINGLE_CUT_H

#include "srm/pattern_outputs.h"
#include "maps/session.h"

#include <cstdint>

namespace tavrel {
namespace srm {

// phi within [0, 3.14159265358979], the library's truncated pi: the
// single-precision pi itself lies beyond it. A not-a-number phi passes.
bool phiInCutRange(float phi);

// tavrelGetFarFieldLinearPolarizationBiSection. -1 without valid stored
// sources, for a phi out of range, a null output or an allocation failure,
// in every case before anything is written. Runs with the calling thread's
// thread count.
std::int32_t computeSingleCut(const Session *session, std::uint16_t pointCount, float phi,
                              float inputPower, const DirectionOutputs &outputs,
                              float *thetaAngles);

} // namespace srm
} // namespace tavrel

#endif
