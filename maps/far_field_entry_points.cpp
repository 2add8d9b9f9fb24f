// The far-field entry points of both map libraries: each gathers the
// caller's arrays, hands them to the library's own implementation
// (map_library.h) and is the one exception boundary of its call. Compiled
// into each map library with that library's objects.
#include "maps/map_library.h"
#include "maps/session.h"
#include "tavrel.h"

// Turns flat C argument lists into output structs and a session pointer, and returns the status of
// the map function unchanged. An exception becomes -1, because none may cross the C boundary. The
// map and the cut look the handle up inside the try, and a handle without a live session travels
// on as null. The parameter call needs no session and works from the caller's arrays and numbers
// alone.
extern "C" TAVREL_API int32_t tavrelGetFarField(
    SessionHandle handle, uint16_t thetaCount, uint16_t phiCount, float *directivity,
    float *directivity1, float *directivity2, float *directivityCircularPlus,
    float *directivityCircularMinus, float *axialRatio, float *tiltAngle, uint8_t *rotationSense,
    float *thetaAngles, float *phiAngles, float *radiatedPower) {
  try {
    // Filled by position: seven neighbouring members take float pointers, so swapping two would
    // still compile and send results to the wrong caller array.
    const tavrel::MapOutputs outputs{{directivity, directivity1, directivity2,
                                      directivityCircularPlus, directivityCircularMinus, axialRatio,
                                      tiltAngle, rotationSense},
                                     thetaAngles,
                                     phiAngles,
                                     radiatedPower};
    return tavrel::maps::farFieldMap(tavrel::sessionFromHandle(handle), thetaCount, phiCount,
                                     outputs);
  } catch (...) {
    return -1;
  }
}

extern "C" TAVREL_API int32_t tavrelGetFarFieldLinearPolarizationBiSection(
    SessionHandle handle, uint16_t pointCount, float phi, float inputPower, float *directivity,
    float *directivity1, float *directivity2, float *directivityCircularPlus,
    float *directivityCircularMinus, float *axialRatio, float *tiltAngle, uint8_t *rotationSense,
    float *thetaAngles) {
  try {
    const tavrel::CutOutputs outputs{{directivity, directivity1, directivity2,
                                      directivityCircularPlus, directivityCircularMinus, axialRatio,
                                      tiltAngle, rotationSense},
                                     thetaAngles};
    // The session arrives as const here, whereas the full map gets it writable and can store
    // sources in it for later cuts.
    return tavrel::maps::farFieldCut(tavrel::sessionFromHandle(handle), pointCount, phi, inputPower,
                                     outputs);
  } catch (...) {
    return -1;
  }
}

// The handle is ignored, so zero or a closed one changes nothing; radiatedPower and directivity
// are inputs here, though tavrelGetFarField writes them as outputs.
extern "C" TAVREL_API int32_t tavrelGetFarFieldParameters(
    SessionHandle /*handle*/, uint16_t thetaCount, uint16_t phiCount, float inputPower,
    float reflection, float radiatedPower, const float *directivity, float *gain,
    float *realizedGain, float *eirp, float *totalEfficiency, float *radiationEfficiency) {
  try {
    const tavrel::ParameterOutputs outputs{gain, realizedGain, eirp, totalEfficiency,
                                           radiationEfficiency};
    return tavrel::maps::farFieldParameters(thetaCount, phiCount, inputPower, reflection,
                                            radiatedPower, directivity, outputs);
  } catch (...) {
    return -1;
  }
}
