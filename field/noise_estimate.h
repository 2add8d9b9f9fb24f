// The noise level of a scan estimated from its own samples: the part of the
// sampled spectrum that no wave from the antenna reaches.
//
// Transverse wavenumbers K with K^2 > k^2 + (ln(1e5) / d)^2 belong to
// evanescent waves that have decayed by 100 dB over the scan distance d, so
// only noise (white, the same in every bin) remains there. A
// Blackman-Harris window (sidelobes 92 dB down) keeps the truncation
// leakage of the strong visible spectrum out of that region. Where the
// sampling leaves too few such bins (steps near or above half a
// wavelength, or a very close scan) there is no estimate.
#ifndef TAVREL_FIELD_NOISE_ESTIMATE_H
#define TAVREL_FIELD_NOISE_ESTIMATE_H

#include "field/scan_grid.h"
#include "common/complex.h"

#include <cstdint>

namespace tavrel {
namespace field {

// The fewest bins an estimate takes: max(kNoiseLeastBins, 2 % of all).
constexpr std::int64_t kNoiseLeastBins = 16;

// Writes *rms, the rms noise amplitude of one complex sample of one
// component (the mean power of both windowed components over the noise
// bins, per sample, halved), and *bins, the number of noise bins. SUCCESS;
// NOISE with *bins written and *rms not where too few bins lie in the
// noise region; ALLOCATION or INTERNAL (nothing written).
std::int32_t estimateNoise(const ScanGrid &grid, double wavenumber, const Complex *ex,
                           const Complex *ey, double *rms, std::int64_t *bins);

} // namespace field
} // namespace tavrel

#endif
