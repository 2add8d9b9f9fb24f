// The caller's output arrays of the map libraries' far-field calls, and the
// thread rule of their per-direction output stages.
#ifndef TAVREL_MAPS_DIRECTION_OUTPUTS_H
#define TAVREL_MAPS_DIRECTION_OUTPUTS_H

#include <cstddef>
#include <cstdint>

namespace tavrel {

// Caller-owned per-direction outputs, one element per direction.
struct DirectionOutputs {
  float *directivity;
  float *directivity1;
  float *directivity2;
  float *directivityCircularPlus;
  float *directivityCircularMinus;
  float *axialRatio;
  float *tiltAngle;
  std::uint8_t *rotationSense; // written only where the sense is defined
};

// The outputs of tavrelGetFarField.
struct MapOutputs {
  DirectionOutputs maps; // thetaCount x phiCount elements each
  float *thetaAngles;    // thetaCount
  float *phiAngles;      // phiCount
  float *radiatedPower;  // one value
};

// The outputs of tavrelGetFarFieldLinearPolarizationBiSection.
struct CutOutputs {
  DirectionOutputs maps; // pointCount elements each
  float *thetaAngles;    // pointCount
};

// The outputs of tavrelGetFarFieldParameters, one value each.
struct ParameterOutputs {
  float *gain;
  float *realizedGain;
  float *eirp;
  float *totalEfficiency;
  float *radiationEfficiency;
};

// Threads for a per-direction output stage of count directions: 1 for up
// to about a millisecond of work, else all `threads`, never a team in
// between (a smaller team than the call's other regions makes the parallel
// runtime end threads and create them again; teamForWork).
int directionThreads(std::size_t count, int threads);

} // namespace tavrel

#endif
