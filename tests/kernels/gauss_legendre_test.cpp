// The Gauss-Legendre rule: exact for polynomials up to degree 2n - 1, and
// the same bits whether its node pairs are formed all at once or in pieces
// (threads form them in chunks; nodes are formed several side by side).
#include "kernels/gauss_legendre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

class GaussLegendreRule : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GaussLegendreRule, IntegratesPolynomialsUpToDegreeTwoNMinusOne) {
  const std::size_t n = GetParam();
  std::vector<double> nodes(n), weights(n);
  tavrel::GaussLegendre(n, nodes.data(), weights.data());
  for (std::size_t i = 0; i + 1 < n; ++i)
    EXPECT_GT(nodes[i], nodes[i + 1]) << i;
  // x^d over [-1, 1]: 2 / (d + 1) for even d, 0 for odd d.
  for (std::size_t d = 0; d < 2 * n && d <= 60; ++d) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      sum += weights[i] * std::pow(nodes[i], static_cast<double>(d));
    const double exact = d % 2 == 0 ? 2.0 / static_cast<double>(d + 1) : 0.0;
    EXPECT_NEAR(sum, exact, 4e-15 * std::sqrt(static_cast<double>(n))) << "degree " << d;
  }
}

TEST_P(GaussLegendreRule, PairsFormedInPiecesGiveTheRulesBits) {
  const std::size_t n = GetParam();
  std::vector<double> nodes(n), weights(n);
  tavrel::GaussLegendre(n, nodes.data(), weights.data());
  const std::size_t pairs = (n + 1) / 2;
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(5), std::size_t(32)}) {
    std::vector<double> pieceNodes(n, -5.0), pieceWeights(n, -5.0);
    for (std::size_t first = 0; first < pairs; first += piece)
      tavrel::GaussLegendrePairs(n, first, first + piece, pieceNodes.data(), pieceWeights.data());
    EXPECT_EQ(std::memcmp(pieceNodes.data(), nodes.data(), n * sizeof(double)), 0) << piece;
    EXPECT_EQ(std::memcmp(pieceWeights.data(), weights.data(), n * sizeof(double)), 0) << piece;
  }
  // A piece writes its own pairs only.
  if (pairs > 2) {
    std::vector<double> pieceNodes(n, -5.0), pieceWeights(n, -5.0);
    tavrel::GaussLegendrePairs(n, 1, 2, pieceNodes.data(), pieceWeights.data());
    for (std::size_t i = 0; i < n; ++i) {
      const bool mine = i == 1 || i == n - 2;
      EXPECT_EQ(pieceNodes[i] == -5.0, !mine) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GaussLegendreRule,
                         ::testing::Values(1, 2, 3, 4, 5, 7, 8, 9, 30, 31, 240, 1001, 3040));

} // namespace
