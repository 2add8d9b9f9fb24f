// The FFTW wrapper's batches of one-dimensional transforms against the
// term-by-term discrete Fourier transform.
#include "common/allocation.h"
#include "kernels/fourier_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using tavrel::Complex;
using tavrel::FourierTransformBatch;
using tavrel::kTransformAlignment;
using tavrel::WorkArray;

// An array of `count` values on the transforms' alignment.
struct AlignedValues {
  explicit AlignedValues(std::size_t count)
      : storage(count + kTransformAlignment / sizeof(Complex)) {
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage.get());
    values = reinterpret_cast<Complex *>((base + kTransformAlignment - 1) / kTransformAlignment *
                                         kTransformAlignment);
  }
  WorkArray<Complex> storage;
  Complex *values = nullptr;
};

// The backward batch alone is the backward batch of the pair, bit for bit,
// and both are the sums sum_k x_k exp(+2 pi j k n / length).
TEST(FourierTransformBatch, BackwardAloneIsThePairsBackward) {
  struct Case {
    int length, count, stride, distance;
  } const cases[] = {
      {12, 2, 1, 12},    // two short lines one after the other
      {288, 2, 1, 296},  // the radiation's rows, padded lines
      {288, 16, 1, 296}, // its blocks of columns
      {35, 3, 3, 1},     // interleaved lines of an odd length
  };
  for (const Case &c : cases) {
    const std::size_t values = static_cast<std::size_t>(c.length - 1) * c.stride +
                               static_cast<std::size_t>(c.count - 1) * c.distance + 1;
    AlignedValues input(values), pairOut(values), aloneOut(values), work(values);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (std::size_t i = 0; i < values; ++i)
      input.values[i] = Complex(uniform(random), uniform(random));

    FourierTransformBatch pair, alone;
    ASSERT_TRUE(pair.plan(c.length, c.count, c.stride, c.distance, work.values, pairOut.values));
    ASSERT_TRUE(
        alone.planBackward(c.length, c.count, c.stride, c.distance, work.values, aloneOut.values));
    // The transforms take their input away: each gets a fresh copy.
    std::memset(static_cast<void *>(pairOut.values), 0, values * sizeof(Complex));
    std::memset(static_cast<void *>(aloneOut.values), 0, values * sizeof(Complex));
    std::memcpy(static_cast<void *>(work.values), input.values, values * sizeof(Complex));
    pair.backward(work.values, pairOut.values);
    std::memcpy(static_cast<void *>(work.values), input.values, values * sizeof(Complex));
    alone.backward(work.values, aloneOut.values);
    EXPECT_EQ(std::memcmp(pairOut.values, aloneOut.values, values * sizeof(Complex)), 0)
        << "length " << c.length << ", " << c.count << " transforms";

    double largest = 0.0, error = 0.0;
    for (int t = 0; t < c.count; ++t)
      for (int n = 0; n < c.length; ++n) {
        Complex sum(0.0, 0.0);
        for (int k = 0; k < c.length; ++k) {
          const double angle = 2.0 * M_PI * static_cast<double>(k) * n / c.length;
          sum += input.values[static_cast<std::size_t>(k) * c.stride +
                              static_cast<std::size_t>(t) * c.distance] *
                 Complex(std::cos(angle), std::sin(angle));
        }
        const Complex got = aloneOut.values[static_cast<std::size_t>(n) * c.stride +
                                            static_cast<std::size_t>(t) * c.distance];
        largest = std::fmax(largest, std::abs(sum));
        error = std::fmax(error, std::abs(got - sum));
      }
    EXPECT_LT(error, 1e-13 * largest) << "length " << c.length << ", " << c.count << " transforms";
  }
}

} // namespace
