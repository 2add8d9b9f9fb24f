#include "kernels/gauss_legendre.h"

#include <cmath>

namespace tavrel {
namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

void GaussLegendre(std::size_t n, double *nodes, double *weights) {
  GaussLegendrePairs(n, 0, (n + 1) / 2, nodes, weights);
}

void GaussLegendrePairs(std::size_t n, std::size_t first, std::size_t last, double *nodes,
                        double *weights) {
  // P_n(x) and P_n'(x) by the three-term recurrence.
  auto legendre = [n](double x, double *derivative) {
    double previous = 1.0, current = x;
    for (std::size_t m = 2; m <= n; ++m) {
      const double next = ((2.0 * m - 1.0) * x * current - (m - 1.0) * previous) / m;
      previous = current;
      current = next;
    }
    *derivative = n * (x * current - previous) / (x * x - 1.0);
    return current;
  };
  for (std::size_t i = first; i < last && i < (n + 1) / 2; ++i) {
    // Newton's method from the usual first guess; it converges in a few
    // steps to rounding.
    double x = std::cos(kPi * (static_cast<double>(i) + 0.75) / (static_cast<double>(n) + 0.5));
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
  if (n % 2 == 1 && first <= n / 2 && n / 2 < last)
    nodes[n / 2] = 0.0;
}

} // namespace tavrel
