#include "pw/aperture_samples.h"

#include "common/thread_budget.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tavrel {
namespace pw {
namespace {

// Amplitude times the phase factor, with cosine and sine rounded to single
// precision and multiplied in single precision, as the measured data are.
Complex complexSample(float amplitude, float phase) {
  const float cosine = static_cast<float>(std::cos(static_cast<double>(phase)));
  const float sine = static_cast<float>(std::sin(static_cast<double>(phase)));
  return Complex(static_cast<double>(amplitude * cosine), static_cast<double>(amplitude * sine));
}

} // namespace

ApertureSamples::ApertureSamples(const Session &session)
    : apertureX(session.countX), apertureY(session.countY),
      nearField1(session.countX, session.countY), nearField2(session.countX, session.countY) {}

void ApertureSamples::fillCoordinates(const Session &session) {
  // The first column lies at x = -0.1 m and the first row at y = +0.1 m. The
  // offsets only add a phase common to both far-field components.
  const double stepX = static_cast<double>(session.stepX) / 1000.0;
  const double stepY = static_cast<double>(session.stepY) / 1000.0;
  for (std::size_t ix = 0; ix < session.countX; ++ix)
    apertureX[ix] = static_cast<float>(static_cast<double>(ix) * stepX - 0.1);
  for (std::size_t iy = 0; iy < session.countY; ++iy)
    apertureY[iy] = static_cast<float>(static_cast<double>(iy) * stepY + 0.1);
}

void ApertureSamples::fill(const Session &session, int threads) {
  fillCoordinates(session);

  // Two sines and two cosines per sample: up to 16384 samples (the work
  // worth waking a thread for, thread_budget.h) on the calling thread alone,
  // which adds no parallel region; more on all the call's threads, never a
  // team in between that would make the runtime end and re-create threads
  // for the call's larger regions (teamForWork).
  const std::int64_t count = static_cast<std::int64_t>(session.sampleCount());
  constexpr double kSamplesPerThread = 16384.0;
  const int team = teamForWork(static_cast<double>(count), kSamplesPerThread, threads);
#pragma omp parallel for num_threads(team) schedule(dynamic, 512)
  for (std::int64_t k = 0; k < count; ++k) {
    nearField1[k] = complexSample(session.amplitude1[k], session.phase1[k]);
    nearField2[k] = complexSample(session.amplitude2[k], session.phase2[k]);
  }
}

} // namespace pw
} // namespace tavrel
