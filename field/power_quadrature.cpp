#include "power_quadrature.h"

#include "allocation.h"
#include "spectrum_sums.h"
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

void gaussLegendre(std::size_t n, double *nodes, double *weights) {
  // P_n(x) and P_n'(x) by the three-term recurrence.
  auto legendre = [n](double x, double *derivative) {
    double previous = 1.0, current = x;
    for (std::size_t m = 2; m <= n; ++m) {
      const double next =
          ((2.0 * m - 1.0) * x * current - (m - 1.0) * previous) / m;
      previous = current;
      current = next;
    }
    *derivative = n * (x * current - previous) / (x * x - 1.0);
    return current;
  };
  for (std::size_t i = 0; i < (n + 1) / 2; ++i) {
    // Newton's method from the usual first guess; it converges in a few
    // steps to rounding.
    double x = std::cos(kPi * (static_cast<double>(i) + 0.75) /
                        (static_cast<double>(n) + 0.5));
    double derivative = 1.0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      const double step = legendre(x, &derivative) / derivative;
      x -= step;
      if (std::fabs(step) < 1e-16)
        break;
    }
    legendre(x, &derivative);
    const double w = 2.0 / ((1.0 - x * x) * derivative * derivative);
    nodes[i] = x;
    weights[i] = w;
    nodes[n - 1 - i] = -x;
    weights[n - 1 - i] = w;
  }
  if (n % 2 == 1)
    nodes[n / 2] = 0.0;
}

QuadratureSize quadratureSize(const ApertureSpectrum &spectrum, double resolution) {
  const double k = spectrum.wavenumber;
  const double lx = spectrum.grid.lengthX(), ly = spectrum.grid.lengthY();
  return {nodesFor(k * (lx + ly), resolution), nodesFor(k * ly, resolution)};
}

std::int32_t radiatedPower(const ApertureSpectrum &spectrum, int threadCount,
                           double resolution, double *watts) {
  const QuadratureSize size = quadratureSize(spectrum, resolution);
  const std::size_t rowsPerBlock =
      std::max<std::size_t>(1, kBlockDirections / size.tNodes);
  const std::size_t blockDirections = std::min(size.uNodes, rowsPerBlock) * size.tNodes;
  WorkArray<double> uNodes(size.uNodes), uWeights(size.uNodes);
  WorkArray<double> kx(blockDirections), ky(blockDirections), rz(blockDirections);
  WorkArray<Complex> sum1(blockDirections), sum2(blockDirections);
  SpectrumSums sums(spectrum.grid, threadCount);
  if (!uNodes || !uWeights || !kx || !ky || !rz || !sum1 || !sum2 ||
      !sums.allocated())
    return TAVREL_FIELD_ERROR_ALLOCATION;

  gaussLegendre(size.uNodes, uNodes.get(), uWeights.get());
  const double k = spectrum.wavenumber;
  const std::size_t m = size.tNodes;
  double total = 0.0;
  for (std::size_t first = 0; first < size.uNodes; first += rowsPerBlock) {
    const std::size_t rows = std::min(rowsPerBlock, size.uNodes - first);
    for (std::size_t l = 0; l < rows; ++l) {
      const double u = uNodes[first + l];
      const double s = std::sqrt((1.0 - u) * (1.0 + u));
      for (std::size_t q = 0; q < m; ++q) {
        // Chebyshev points t = cos(angle), with sqrt(1 - t^2) = sin(angle).
        const double angle = kPi * (2.0 * q + 1.0) / (2.0 * m);
        const std::size_t i = l * m + q;
        kx[i] = k * u;
        ky[i] = k * s * std::cos(angle);
        rz[i] = s * std::sin(angle);
      }
    }
    sums.evaluate(spectrum.samples1, spectrum.samples2, kx.get(), ky.get(),
                  rows * m, sum1.get(), sum2.get());
    // |F|^2 = (k / 2 pi)^2 (r_z^2 (|A_x|^2 + |A_y|^2) + |r_x A_x + r_y A_y|^2);
    // the distance phase has modulus 1 over the visible region.
    for (std::size_t l = 0; l < rows; ++l) {
      double row = 0.0;
      for (std::size_t q = 0; q < m; ++q) {
        const std::size_t i = l * m + q;
        const Complex radial = (kx[i] / k) * sum1[i] + (ky[i] / k) * sum2[i];
        row += rz[i] * rz[i] * (std::norm(sum1[i]) + std::norm(sum2[i])) +
               std::norm(radial);
      }
      total += uWeights[first + l] * row;
    }
  }
  const double fieldFactor = (k / kTwoPi) * (k / kTwoPi);
  *watts = total * (kPi / static_cast<double>(m)) * fieldFactor /
           (2.0 * TAVREL_FIELD_IMPEDANCE);
  return TAVREL_FIELD_SUCCESS;
}

} // namespace field
} // namespace tavrel
