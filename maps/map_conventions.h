// The conventions in which the two map libraries differ, one struct each.
// They read and write the same arrays through the same seven entry points
// (tavrel.h), but not with the same meaning in every one: these values are
// contracts with the hosts that load them, kept as the libraries have
// always had them, and the results depend on them to the last bit. The
// tables of tavrel.h describe them for the caller.
#ifndef TAVREL_MAPS_MAP_CONVENTIONS_H
#define TAVREL_MAPS_MAP_CONVENTIONS_H

namespace tavrel {

// How the reflection argument of tavrelGetFarFieldParameters is read.
enum class ReflectionRule {
  // 20 log10 |Gamma|: the mismatch is 1 - |Gamma|^2.
  amplitudeDecibels,
  // 10 log10 |Gamma|: the mismatch is 1 - 10^(reflection / 5).
  halfAmplitudeDecibels,
};

// The peak of the directivity map that the gains start from.
enum class PeakRule {
  // The largest element; an empty map has none (not a number).
  largestElement,
  // The largest element, never below the smallest positive normal double.
  atLeastSmallestNormal,
};

struct MapConventions {
  // The free-space impedance in ohms of the power outputs.
  double impedance;
  // The value of pi that the library's angle limits and pi-derived
  // constants come from.
  double pi;
  // The sign of the y component the caller passes as component 2 of the
  // near field: -1 for -Ey (Ey with pi added to its phase), +1 for Ey.
  int component2Sign;
  ReflectionRule reflection;
  PeakRule peak;
  // The OpenMP thread count a full map sets on the calling thread (and
  // leaves there), or 0: the calling thread's setting is used and left
  // alone.
  int mapThreadCount;
};

// libtavrel_pw, plane-wave integration.
constexpr MapConventions kPlaneWaveConventions{
    376.73031346177,   // mu0 c, not 120 pi
    3.141592653589793, // pi rounded to double
    -1,                // -Ey
    ReflectionRule::amplitudeDecibels,
    PeakRule::largestElement,
    0,
};

// libtavrel_srm, equivalent-source reconstruction.
constexpr MapConventions kSourceReconstructionConventions{
    376.9911184307748, // 120 pi, from the truncated pi below
    3.14159265358979,  // pi truncated to 15 digits
    +1,                // +Ey
    ReflectionRule::halfAmplitudeDecibels,
    PeakRule::atLeastSmallestNormal,
    4,
};

} // namespace tavrel

#endif
