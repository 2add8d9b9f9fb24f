// The kernel-matrix convolution operator (kernels/kernel_matrix_convolution):
// its forward product against the literal double sum over cells and source
// components, on the scan grid and on source grids finer by whole numbers,
// and its adjoint against the forward one (<w, A v> = <A^H w, v>).
#include "kernels/kernel_matrix_convolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using tavrel::Complex;

// A kernel with a different, asymmetric value in each entry.
void testKernel(const void *, double dx, double dy, Complex kernel[2][2]) {
  const double r = std::sqrt(dx * dx + dy * dy + 0.09);
  for (int c = 0; c < 2; ++c)
    for (int o = 0; o < 2; ++o)
      kernel[c][o] =
          std::polar(1.0 / r, -7.0 * r + 0.3 * c - 0.2 * o) * (1.0 + 0.5 * c * dx - 0.25 * o * dy);
}

TEST(KernelMatrixConvolution, ForwardIsTheLiteralSumAndAdjointItsTranspose) {
  const int countX = 5, countY = 4;
  const double stepX = 0.11, stepY = 0.13;
  const int divisors[][2] = {{1, 1}, {2, 2}, {3, 2}};
  std::mt19937 random(3);
  std::normal_distribution<double> normal;
  for (const auto &d : divisors) {
    SCOPED_TRACE(testing::Message() << d[0] << " x " << d[1]);
    tavrel::KernelMatrixConvolution a(countX, countY, d[0], d[1], 2);
    ASSERT_TRUE(a.allocated());
    const int mx = (countX - 1) * d[0] + 1, my = (countY - 1) * d[1] + 1;
    ASSERT_EQ(a.sourceCountX(), mx);
    ASSERT_EQ(a.sourceCountY(), my);
    const double cellX = stepX / d[0], cellY = stepY / d[1];
    a.setKernels(cellX, cellY, testKernel, nullptr);
    std::vector<Complex> v[2], w[2], forward[2], adjoint[2];
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < mx * my; ++j)
        v[k].emplace_back(normal(random), normal(random));
      for (int j = 0; j < countX * countY; ++j)
        w[k].emplace_back(normal(random), normal(random));
      forward[k].assign(countX * countY, 0.0);
      adjoint[k].assign(mx * my, 0.0);
    }
    a.applyForward({v[0].data(), v[1].data()}, {forward[0].data(), forward[1].data()});
    a.applyAdjoint({w[0].data(), w[1].data()}, {adjoint[0].data(), adjoint[1].data()});
    double worst = 0.0, largest = 0.0;
    for (int jy = 0; jy < countY; ++jy)
      for (int jx = 0; jx < countX; ++jx)
        for (int c = 0; c < 2; ++c) {
          Complex sum = 0.0;
          for (int iy = 0; iy < my; ++iy)
            for (int ix = 0; ix < mx; ++ix) {
              Complex kernel[2][2];
              testKernel(nullptr, jx * stepX - ix * cellX, jy * stepY - iy * cellY, kernel);
              for (int o = 0; o < 2; ++o)
                sum += kernel[c][o] * v[o][iy * mx + ix];
            }
          worst = std::max(worst, std::abs(sum - forward[c][jy * countX + jx]));
          largest = std::max(largest, std::abs(sum));
        }
    EXPECT_LT(worst, 1e-12 * largest);
    Complex left = 0.0, right = 0.0;
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < countX * countY; ++j)
        left += std::conj(w[k][j]) * forward[k][j];
      for (int j = 0; j < mx * my; ++j)
        right += std::conj(adjoint[k][j]) * v[k][j];
    }
    EXPECT_LT(std::abs(left - right), 1e-12 * std::abs(left));
  }
  // Counts and divisors out of range leave it unallocated.
  EXPECT_FALSE(tavrel::KernelMatrixConvolution(1, 4, 1, 1, 1).allocated());
  EXPECT_FALSE(tavrel::KernelMatrixConvolution(4, 4, 0, 1, 1).allocated());
  EXPECT_FALSE(tavrel::KernelMatrixConvolution(4, 4, 1, 65, 1).allocated());
}

} // namespace
