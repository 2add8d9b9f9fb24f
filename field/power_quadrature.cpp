#include "field/power_quadrature.h"

#include "common/allocation.h"
#include "kernels/gauss_legendre.h"
#include "tavrel_field.h"

#include <omp.h>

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
// Node pairs of the Gauss-Legendre rule formed on the calling thread alone
// (a fraction of a millisecond), and per share of a team.
constexpr std::size_t kPairsOnOneThread = 256;
constexpr std::size_t kPairChunk = 32;
// Directions evaluated at once: bounds the work memory of huge apertures.
constexpr std::size_t kBlockDirections = std::size_t(1) << 20;

// |F|^2 (2 pi / k)^2 at the node (u, v, rz) from its two sums.
double nodeTerm(const ApertureSpectrum &spectrum, double u, double v, double rz, Complex sum1,
                Complex sum2) {
  // |F|^2 (2 pi / k)^2 = r_z^2 (|A_x|^2 + |A_y|^2) + |r_x A_x + r_y A_y|^2;
  // the distance phase has modulus 1 over the visible region.
  if (spectrum.probeX == nullptr)
    return rz * rz * (std::norm(sum1) + std::norm(sum2)) + std::norm(u * sum1 + v * sum2);
  // Probe-corrected: |F|^2 of the corrected components at the node; a node
  // where the channels do not determine the field adds nothing.
  const double k = spectrum.wavenumber;
  const double fieldFactor = (k / kTwoPi) * (k / kTwoPi);
  const double s = std::sqrt(u * u + v * v);
  const double cp = s > 0.0 ? u / s : 1.0, sp = s > 0.0 ? v / s : 0.0;
  const double r[3] = {u, v, rz};
  const double thetaHat[3] = {rz * cp, rz * sp, -s};
  const double phiHat[3] = {-sp, cp, 0.0};
  Complex eTheta, ePhi;
  farFieldFromSums(spectrum, r, thetaHat, phiHat, sum1, sum2, eTheta, ePhi);
  const double term = (std::norm(eTheta) + std::norm(ePhi)) / fieldFactor;
  return std::isfinite(term) ? term : 0.0;
}

// The quadrature from the spectrum's sums: a row of the rule shares its u,
// so the spectrum is contracted along x once per row and each of its nodes
// costs a kernel's width along y. Rows go to whichever thread is free;
// each row's terms are summed in a fixed order, the rows in theirs.
std::int32_t powerFromSpectrum(const ApertureSpectrum &spectrum, int threadCount,
                               const QuadratureSize &size, const double *uNodes,
                               const double *uWeights, double *rowSums, std::size_t rowCapacity,
                               double *watts) {
  const std::size_t m = size.tNodes;
  const int team = std::max(1, threadCount);
  const std::size_t line = spectrum.spectral->lineScratchDoubles();
  // Per thread: the column, then ky, v, r_z and both sums of a row.
  const std::size_t perThread = line + 3 * m + 4 * m;
  WorkArray<double> work(perThread, static_cast<std::size_t>(team));
  WorkArray<double> chebyshev(m, 2);
  if (!work || !chebyshev)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  // Chebyshev points t = cos(angle), with sqrt(1 - t^2) = sin(angle): the
  // same in every row.
  for (std::size_t q = 0; q < m; ++q) {
    const double angle =
        kPi * (2.0 * static_cast<double>(q) + 1.0) / (2.0 * static_cast<double>(m));
    chebyshev[2 * q] = std::cos(angle);
    chebyshev[2 * q + 1] = std::sin(angle);
  }
  const double k = spectrum.wavenumber;
  double total = 0.0;
  for (std::size_t first = 0; first < size.uNodes; first += rowCapacity) {
    const std::size_t rows = std::min(rowCapacity, size.uNodes - first);
#pragma omp parallel num_threads(team)
    {
      double *mine = work.get() + perThread * static_cast<std::size_t>(omp_get_thread_num());
      double *column = mine, *ky = mine + line, *v = ky + m, *rz = v + m;
      Complex *sum1 = reinterpret_cast<Complex *>(rz + m), *sum2 = sum1 + m;
#pragma omp for schedule(dynamic, 1)
      for (std::int64_t l = 0; l < static_cast<std::int64_t>(rows); ++l) {
        const double u = uNodes[first + static_cast<std::size_t>(l)];
        const double s = std::sqrt((1.0 - u) * (1.0 + u));
        for (std::size_t q = 0; q < m; ++q) {
          v[q] = s * chebyshev[2 * q];
          ky[q] = k * v[q];
          rz[q] = s * chebyshev[2 * q + 1];
        }
        // |F|^2 does not see a phase common to both sums.
        spectrum.spectral->sumsAlongY(k * u, m, ky, sum1, sum2, column,
                                      srm::NonuniformFftSum::kWithoutCommonPhase);
        double row = 0.0;
        for (std::size_t q = 0; q < m; ++q)
          row += nodeTerm(spectrum, u, v[q], rz[q], sum1[q], sum2[q]);
        rowSums[l] = row;
      }
    }
    for (std::size_t l = 0; l < rows; ++l)
      total += uWeights[first + l] * rowSums[l];
  }
  const double fieldFactor = (k / kTwoPi) * (k / kTwoPi);
  *watts = total * (kPi / static_cast<double>(m)) * fieldFactor / (2.0 * TAVREL_FIELD_IMPEDANCE);
  return TAVREL_FIELD_SUCCESS;
}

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
  if (!uNodes || !uWeights || !terms)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  {
    // The rule's nodes cost O(n^2); each pair is formed on its own.
    const std::size_t pairs = (size.uNodes + 1) / 2;
    const int team = pairs > kPairsOnOneThread ? std::max(1, threadCount) : 1;
    const std::int64_t chunks = static_cast<std::int64_t>((pairs + kPairChunk - 1) / kPairChunk);
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
    for (std::int64_t c = 0; c < chunks; ++c) {
      const std::size_t first = static_cast<std::size_t>(c) * kPairChunk;
      GaussLegendrePairs(size.uNodes, first, std::min(pairs, first + kPairChunk), uNodes.get(),
                         uWeights.get());
    }
  }
  if (spectrum.spectral != nullptr)
    return powerFromSpectrum(spectrum, threadCount, size, uNodes.get(), uWeights.get(), terms.get(),
                             blockRows, watts);
  planar::SumWorkspace workspace(*spectrum.plan, threadCount);
  if (!workspace.allocated())
    return TAVREL_FIELD_ERROR_ALLOCATION;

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
          double u, v, rz;
          node(first, i, &u, &v, &rz);
          terms[i] = nodeTerm(spectrum, u, v, rz, sum1, sum2);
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
