#include "field/probe_kernel.h"

#include <cmath>

namespace tavrel {
namespace field {
namespace {

constexpr double kImpedance = 376.73031346177;
constexpr double kInverseFourPi = 0.07957747154594767;

// Rows: the probe axes in scan coordinates, for the x and y channel (as in
// probe_correction.cpp).
constexpr double kMounts[2][3][3] = {
    {{1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, -1.0}},
    {{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, -1.0}},
};

} // namespace

void mountProbe(const ProbeModel &probe, ProbeChannel channel, ProbeElement *mounted) {
  const double(&mount)[3][3] = kMounts[static_cast<int>(channel)];
  for (std::size_t e = 0; e < probe.count; ++e) {
    const ProbeElement &from = probe.elements[e];
    ProbeElement &to = mounted[e];
    for (int j = 0; j < 3; ++j) {
      to.position[j] = 0.0;
      to.electric[j] = to.magnetic[j] = 0.0;
      for (int i = 0; i < 3; ++i) {
        to.position[j] += mount[i][j] * from.position[i];
        to.electric[j] += mount[i][j] * from.electric[i];
        // The mountings are proper rotations: the magnetic moments (axial
        // vectors) turn as the electric ones do.
        to.magnetic[j] += mount[i][j] * from.magnetic[i];
      }
    }
  }
}

void probeKernel(const void *context, double dx, double dy, Complex kernel[2][2]) {
  const ProbeKernelContext &c = *static_cast<const ProbeKernelContext *>(context);
  const double k = c.wavenumber;
  for (int channel = 0; channel < 2; ++channel) {
    kernel[channel][0] = kernel[channel][1] = 0.0;
    for (std::size_t e = 0; e < c.count[channel]; ++e) {
      const ProbeElement &element = c.mounted[channel][e];
      const double d[3] = {dx + element.position[0], dy + element.position[1],
                           c.height + element.position[2]};
      const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double u[3] = {d[0] / r, d[1] / r, d[2] / r};
      const Complex g = std::polar(c.cellArea * kInverseFourPi / r, -k * r);
      const Complex jkr(0.0, k * r);
      // grad g = u g', g' = -(1 + j k R) g / R.
      const Complex slope = -(1.0 + jkr) * g / r;
      // H of the unit source t: -(g / (j k eta0)) [a t + b (u . t) u].
      const Complex a = k * k - (1.0 + jkr) / (r * r);
      const Complex b = (3.0 + 3.0 * jkr - k * k * r * r) / (r * r);
      const Complex hScale = -g / Complex(0.0, k * kImpedance);
      for (int o = 0; o < 2; ++o) {
        const double t[3] = {o == 0 ? 1.0 : 0.0, o == 1 ? 1.0 : 0.0, 0.0};
        // E = grad g x t.
        const Complex field[3] = {slope * (u[1] * t[2] - u[2] * t[1]),
                                  slope * (u[2] * t[0] - u[0] * t[2]),
                                  slope * (u[0] * t[1] - u[1] * t[0])};
        const double ut = u[0] * t[0] + u[1] * t[1] + u[2] * t[2];
        Complex v = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
          const Complex h = hScale * (a * t[axis] + b * ut * u[axis]);
          v += element.electric[axis] * field[axis] - element.magnetic[axis] * h;
        }
        kernel[channel][o] += v;
      }
    }
  }
}

} // namespace field
} // namespace tavrel
