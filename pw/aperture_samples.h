// The scan aperture as the integration reads it: sample coordinates in
// metres and the near field as complex samples, built afresh from the session
// by every far-field call.
#ifndef TAVREL_PW_APERTURE_SAMPLES_H
#define TAVREL_PW_APERTURE_SAMPLES_H

#include "common/allocation.h"
#include "maps/session.h"

namespace tavrel {
namespace pw {

struct ApertureSamples {
  // Allocates apertureX (countX floats), apertureY (countY floats),
  // nearField1 and nearField2 (countX * countY complex values each), in this
  // order. Nothing is written.
  explicit ApertureSamples(const Session &session);

  bool allocated() const { return apertureX && apertureY && nearField1 && nearField2; }

  // Fills apertureX and apertureY alone; needs allocated().
  void fillCoordinates(const Session &session);

  // Fills the four arrays from the session; needs allocated(). The samples
  // are converted on `threads` threads (one for small grids); every
  // sample on its own, so the values do not depend on the thread count.
  void fill(const Session &session, int threads = 1);

  WorkArray<float> apertureX;
  WorkArray<float> apertureY;
  WorkArray<Complex> nearField1;
  WorkArray<Complex> nearField2;
};

} // namespace pw
} // namespace tavrel

#endif
