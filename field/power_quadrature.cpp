#include "field/power_quadrature.h"

#include "common/allocation.h"
#include "kernels/gauss_legendre.h"
#include "tavrel_field.h"

#include <algorithm>
#include <cmath>

namespace tavrel {
namespace field {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNodesPerRadian = 0.6;
constexpr std::size_t kMarginNodes = 24;
// Most nodes along an axis (a scan of some 4000 wavelengths, lx + ly, at
// resolution 1) and in all: the rule's nodes cost O(n^2) and every node is
// a direction of the far field. A grid that would need more is refused (as
// work that cannot be had) rather than run for hours.
constexpr std::size_t kMostNodes = std::size_t(1) << 14;
constexpr std::size_t kMostDirections = std::size_t(1) << 26;
// Most directions per sample of the scan, with at least kFewestAllowed in
// all: a scan sampled at a wavelength or less needs some 30 to 80 (the
// nodes grow with the scan's length in wavelengths, the samples with its
// length in steps); one whose samples lie tens of wavelengths apart would
// ask for hundreds of thousands of directions of a few samples, an aliased
// spectrum that no quadrature can make a power of. The floor lets the
// smallest grids (2 x 2) have steps of up to some 40 wavelengths, and keeps
// an execution of a few samples to milliseconds.
constexpr std::size_t kMostDirectionsPerSample = 4096;
constexpr std::size_t kFewestAllowed = std::size_t(1) << 16;
// Directions evaluated at once: bounds the work memory of huge apertures.
constexpr std::size_t kBlockDirections = std::size_t(1) << 20;

std::size_t nodesFor(double phase, double resolution) {
  const double n = std::ceil(resolution * (kNodesPerRadian * phase + kMarginNodes));
  // A grid of millions of wavelengths would ask for more nodes than any
  // memory holds; the allocation then fails.
  if (!(n < 1e12))
    return std::size_t(1) << 40;
  return static_cast<std::size_t>(n);
}

} // namespace

QuadratureSize quadratureSize(const ApertureSpectrum &spectrum, double resolution) {
  const double k = spectrum.wavenumber;
  const double lx = spectrum.grid.lengthX(), ly = spectrum.grid.lengthY();
  return {nodesFor(k * (lx + ly), resolution), nodesFor(k * ly, resolution)};
}

std::int32_t radiatedPower(const ApertureSpectrum &spectrum, int threadCount, double resolution,
                           double *watts) {
  const QuadratureSize size = quadratureSize(spectrum, resolution);
  const std::size_t allowed =
      std::min(kMostDirections,
               std::max(kFewestAllowed, kMostDirectionsPerSample * spectrum.grid.sampleCount()));
  if (size.uNodes > kMostNodes || size.tNodes > kMostNodes || size.uNodes * size.tNodes > allowed)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  const std::size_t m = size.tNodes;
  const std::size_t rowsPerBlock = std::max<std::size_t>(1, kBlockDirections / m);
  const std::size_t blockRows = std::min(size.uNodes, rowsPerBlock);
  WorkArray<double> uNodes(size.uNodes), uWeights(size.uNodes);
  WorkArray<double> terms(blockRows, m);
  planar::SumWorkspace workspace(*spectrum.plan, threadCount);
  if (!uNodes || !uWeights || !terms || !workspace.allocated())
    return TAVREL_FIELD_ERROR_ALLOCATION;

  GaussLegendre(size.uNodes, uNodes.get(), uWeights.get());
  const double k = spectrum.wavenumber;
  // Chebyshev points t = cos(angle), with sqrt(1 - t^2) = sin(angle).
  auto node = [&](std::size_t first, std::size_t i, double *u, double *v, double *rz) {
    *u = uNodes[first + i / m];
    const double s = std::sqrt((1.0 - *u) * (1.0 + *u));
    const double angle =
        kPi * (2.0 * static_cast<double>(i % m) + 1.0) / (2.0 * static_cast<double>(m));
    *v = s * std::cos(angle);
    *rz = s * std::sin(angle);
  };
  const double fieldFactor = (k / kTwoPi) * (k / kTwoPi);
  double total = 0.0;
  for (std::size_t first = 0; first < size.uNodes; first += rowsPerBlock) {
    const std::size_t rows = std::min(rowsPerBlock, size.uNodes - first);
    planar::evaluateSums(
        *spectrum.plan, workspace, rows * m, threadCount,
        [&](std::size_t i, double *kx, double *ky) {
          double u, v, rz;
          node(first, i, &u, &v, &rz);
          *kx = k * u;
          *ky = k * v;
        },
        [&](std::size_t i, Complex sum1, Complex sum2) {
          // |F|^2 (2 pi / k)^2 = r_z^2 (|A_x|^2 + |A_y|^2) +
          // |r_x A_x + r_y A_y|^2; the distance phase has modulus 1 over the
          // visible region.
          double u, v, rz;
          node(first, i, &u, &v, &rz);
          if (spectrum.probeX == nullptr) {
            terms[i] =
                rz * rz * (std::norm(sum1) + std::norm(sum2)) + std::norm(u * sum1 + v * sum2);
            return;
          }
          // Probe-corrected: |F|^2 of the corrected components at the node;
          // a node where the channels do not determine the field adds
          // nothing.
          const double s = std::sqrt(u * u + v * v);
          const double cp = s > 0.0 ? u / s : 1.0, sp = s > 0.0 ? v / s : 0.0;
          const double r[3] = {u, v, rz};
          const double thetaHat[3] = {rz * cp, rz * sp, -s};
          const double phiHat[3] = {-sp, cp, 0.0};
          Complex eTheta, ePhi;
          farFieldFromSums(spectrum, r, thetaHat, phiHat, sum1, sum2, eTheta, ePhi);
          const double term = (std::norm(eTheta) + std::norm(ePhi)) / fieldFactor;
          terms[i] = std::isfinite(term) ? term : 0.0;
        });
    // Summed in a fixed order, whatever the threads.
    for (std::size_t l = 0; l < rows; ++l) {
      double row = 0.0;
      for (std::size_t q = 0; q < m; ++q)
        row += terms[l * m + q];
      total += uWeights[first + l] * row;
    }
  }
  *watts = total * (kPi / static_cast<double>(m)) * fieldFactor / (2.0 * TAVREL_FIELD_IMPEDANCE);
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
