#include "kernels/gauss_legendre.h"

#include <cmath>

namespace tavrel {
namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

void GaussLegendre(std::size_t n, double *nodes, double *weights) {
  GaussLegendrePairs(n, 0, (n + 1) / 2, nodes, weights);
}

namespace {

// Nodes formed side by side: the recurrence is a chain of divisions, each
// waiting for the one before, so independent chains of several nodes fill
// the time between them. Every lane does exactly the arithmetic of a node
// formed alone, and stops where that one stops.
constexpr std::size_t kSideBySide = 4;

// P_n and P_n' at the lanes' x by the three-term recurrence.
inline void legendre(std::size_t n, const double *x, double *value, double *derivative) {
  double previous[kSideBySide], current[kSideBySide];
  for (std::size_t l = 0; l < kSideBySide; ++l) {
    previous[l] = 1.0;
    current[l] = x[l];
  }
  for (std::size_t m = 2; m <= n; ++m) {
    const double a = 2.0 * m - 1.0, b = m - 1.0, c = static_cast<double>(m);
    for (std::size_t l = 0; l < kSideBySide; ++l) {
      const double next = (a * x[l] * current[l] - b * previous[l]) / c;
      previous[l] = current[l];
      current[l] = next;
    }
  }
  for (std::size_t l = 0; l < kSideBySide; ++l) {
    derivative[l] = n * (x[l] * current[l] - previous[l]) / (x[l] * x[l] - 1.0);
    value[l] = current[l];
  }
}

} // namespace

void GaussLegendrePairs(std::size_t n, std::size_t first, std::size_t last, double *nodes,
                        double *weights) {
  const std::size_t end = last < (n + 1) / 2 ? last : (n + 1) / 2;
  for (std::size_t i = first; i < end; i += kSideBySide) {
    const std::size_t lanes = end - i < kSideBySide ? end - i : kSideBySide;
    // Newton's method from the usual first guess; it converges in a few
    // steps to rounding. Lanes past the last node repeat it.
    double x[kSideBySide], value[kSideBySide], derivative[kSideBySide];
    bool moving[kSideBySide];
    for (std::size_t l = 0; l < kSideBySide; ++l) {
      const std::size_t node = i + (l < lanes ? l : lanes - 1);
      x[l] = std::cos(kPi * (static_cast<double>(node) + 0.75) / (static_cast<double>(n) + 0.5));
      moving[l] = true;
    }
    for (int iteration = 0; iteration < 100; ++iteration) {
      legendre(n, x, value, derivative);
      bool any = false;
      for (std::size_t l = 0; l < kSideBySide; ++l) {
        if (!moving[l])
          continue;
        const double step = value[l] / derivative[l];
        x[l] -= step;
        if (std::fabs(step) < 1e-16)
          moving[l] = false;
        any = any || moving[l];
      }
      if (!any)
        break;
    }
    legendre(n, x, value, derivative);
    for (std::size_t l = 0; l < lanes; ++l) {
      const double w = 2.0 / ((1.0 - x[l] * x[l]) * derivative[l] * derivative[l]);
      nodes[i + l] = x[l];
      weights[i + l] = w;
      nodes[n - 1 - i - l] = -x[l];
      weights[n - 1 - i - l] = w;
    }
  }
  if (n % 2 == 1 && first <= n / 2 && n / 2 < last)
    nodes[n / 2] = 0.0;
}

} // namespace tavrel
