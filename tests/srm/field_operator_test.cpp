/*
 * Checks the literal field operator, which turns sources on a grid of cells into fields at scan
 * points and back, against a closed-form single pair, the adjoint identity and its own other
 * passes. The test geometry owns the coordinate, area and tangent arrays and lends raw pointers to
 * them, so it must stay alive and unresized while those are in use. Seeded random vectors go
 * through the combined, single and paired passes. Results are compared with a tolerance where two
 * different sums meet, and bit for bit where the same sum is expected.
 */
#include "literal_field_operator.h"
#include "srm/srm_constants.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using tavrel::Complex;
using tavrel::srm::FieldVector;
using tavrel::srm::LiteralFieldOperator;
using tavrel::srm::OperatorGeometry;
using tavrel::srm::SourceVector;

// Scan points and cells of a centred grid, owned by the test.
struct TestGeometry {
  TestGeometry(std::uint16_t countX, std::uint16_t countY, double step, double distance,
               double wavenumber, bool tiltedTangents = false)
      : countX(countX), countY(countY), n(std::size_t(countX) * countY), scanX(n), scanY(n),
        scanZ(n, distance), cellX(n), cellY(n), cellZ(n, 0.0f),
        cellArea(n, static_cast<float>(step * step)), wavenumber(wavenumber) {
    // Gives the six arrays their length and clears them, because the loop below sets just the
    // components that differ from zero.
    for (auto &c : tangents)
      c.assign(n, 0.0);
    // The fixed seed makes the tilted tangents the same in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI);
    for (std::size_t iy = 0, j = 0; iy < countY; ++iy) {
      for (std::size_t ix = 0; ix < countX; ++ix, ++j) {
        // Centres the grid on the origin: four points at 0.015 lie at -0.0225, -0.0075, 0.0075 and
        // 0.0225. The cells get the same positions rounded to float.
        scanX[j] = ix * step - (countX - 1.0) * 0.5 * step;
        scanY[j] = iy * step - (countY - 1.0) * 0.5 * step;
        cellX[j] = static_cast<float>(scanX[j]);
        cellY[j] = static_cast<float>(scanY[j]);
        if (tiltedTangents) {
          // Unit vectors in general position, so that every entry of a pair
          // is non-zero.
          const double a = angle(random), b = angle(random);
          // The first tangent has length 1 for any a and b, and the second, (-sin a, cos a, 0), is
          // perpendicular to it. The z component of the second stays at the zero assigned above.
          tangents[0][j] = std::cos(a) * std::sin(b);
          tangents[1][j] = std::sin(a) * std::sin(b);
          tangents[2][j] = std::cos(b);
          tangents[3][j] = -std::sin(a);
          tangents[4][j] = std::cos(a);
        } else {
          tangents[0][j] = 1.0;
          tangents[4][j] = 1.0;
        }
      }
    }
  }

  // Returns a view that owns nothing. Changes made to the arrays before the call, such as a
  // replaced area or scan height, are seen through its pointers.
  OperatorGeometry geometry() const {
    return OperatorGeometry{n,
                            countX,
                            countY,
                            scanX.data(),
                            scanY.data(),
                            scanZ.data(),
                            cellX.data(),
                            cellY.data(),
                            cellZ.data(),
                            cellArea.data(),
                            {tangents[0].data(), tangents[1].data(), tangents[2].data()},
                            {tangents[3].data(), tangents[4].data(), tangents[5].data()},
                            wavenumber,
                            tavrel::srm::kInverseFourPi};
  }

  std::uint16_t countX, countY;
  // Has to be declared before the vectors: members are initialised in declaration order, and the
  // vectors take their length from n.
  std::size_t n;
  std::vector<double> scanX, scanY, scanZ;
  std::vector<float> cellX, cellY, cellZ, cellArea;
  std::vector<double> tangents[6]; // tangent1 x, y, z, tangent2 x, y, z
  double wavenumber;
};

// Two arrays of N complex values: a source or a field vector.
struct VectorPair {
  // Both arrays start at zero, so a vector that is not filled acts as a zero input.
  explicit VectorPair(std::size_t n) : first(n), second(n) {}
  // source() and field() lend the same two arrays under different types, so one pair can serve on
  // either side of the operator.
  SourceVector source() { return {first.data(), second.data()}; }
  FieldVector field() { return {first.data(), second.data()}; }
  void fillRandom(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto *a : {&first, &second})
      for (Complex &c : *a)
        c = Complex(u(random), u(random));
  }
  // Compares bytes, 16 for each complex value, so 0.0 and -0.0 differ while identical NaN patterns
  // agree. Both pairs must have the same length, as the sizes are taken from this one.
  bool sameBits(const VectorPair &o) const {
    return std::memcmp(first.data(), o.first.data(), first.size() * 16) == 0 &&
           std::memcmp(second.data(), o.second.data(), second.size() * 16) == 0;
  }
  std::vector<Complex> first, second;
};

// <a, b> = sum a conj(b) over both components.
Complex inner(const VectorPair &a, const VectorPair &b) {
  // The second argument is the conjugated one, so both sides of the adjoint identity must keep
  // their vectors in matching order.
  Complex sum(0.0, 0.0);
  for (std::size_t j = 0; j < a.first.size(); ++j)
    sum += a.first[j] * std::conj(b.first[j]) + a.second[j] * std::conj(b.second[j]);
  return sum;
}

// At 10 GHz this gives about 209.4 rad/m, a wavelength of 30 mm.
double wavenumberAt(double frequency) { return 2.0 * M_PI * frequency / 3e8; }

TEST(FieldOperator, SinglePairGivesTheFieldOfOneCell) {
  const double h = 0.05, area = 2.5e-4, k = wavenumberAt(10e9);
  TestGeometry g(1, 1, std::sqrt(area), h, k);
  // Sets the area directly, since the square of the rounded square root need not give the same
  // float. The expected factor reads this float back, so its rounding does not count as an error.
  g.cellArea[0] = static_cast<float>(area);
  LiteralFieldOperator op(g.geometry());
  VectorPair v(1), forward(1), w(1), adjoint(1);
  v.first[0] = Complex(0.3, -0.7);
  v.second[0] = Complex(-1.1, 0.4);
  op.applyForwardAndAdjoint(v.source(), w.field(), forward.field(), adjoint.source());

  // The cell lies straight below the point, so the offset is h along z and h / h^3 leaves 1 / h^2.
  // With k h = 10.47 the factor has a magnitude of about 0.084.
  const Complex factor = double(g.cellArea[0]) * std::exp(Complex(0.0, -k * h)) *
                         Complex(1.0, k * h) / (4.0 * M_PI * h * h);
  // The tangents are x and y here, so the x field comes from the second component and the y field
  // from the first, with opposite signs.
  const Complex ex = factor * v.second[0];
  const Complex ey = -factor * v.first[0];
  EXPECT_NEAR(forward.first[0].real(), ex.real(), 1e-13 * std::abs(ex));
  EXPECT_NEAR(forward.first[0].imag(), ex.imag(), 1e-13 * std::abs(ex));
  EXPECT_NEAR(forward.second[0].real(), ey.real(), 1e-13 * std::abs(ey));
  EXPECT_NEAR(forward.second[0].imag(), ey.imag(), 1e-13 * std::abs(ey));
}

TEST(FieldOperator, PairEntriesAlongXAndYSeparateTheComponents) {
  TestGeometry g(3, 2, 0.01, 0.04, wavenumberAt(5e9));
  // With three columns, indices 4 and 1 are both in the middle column but in different rows. The
  // pair is thus offset along y as well as z, and the zeros below do not come from an axial
  // position.
  const auto a = tavrel::srm::pairEntries(g.geometry(), 4, 1);
  EXPECT_EQ(a.ax1, Complex(0.0, 0.0));
  EXPECT_EQ(a.ay2, Complex(0.0, 0.0));
  EXPECT_EQ(a.ax2, -a.ay1);
}

struct AdjointCase {
  std::uint16_t countX, countY;
  double step, distance, frequency;
  bool tiltedTangents;
};

class AdjointIdentity : public ::testing::TestWithParam<AdjointCase> {};

// For an operator A and its adjoint A*, <A v, w> = <v, A* w> holds for any v and w. The left side
// uses the combined pass and the right side the single adjoint pass, so an error in either one
// breaks the equality.
TEST_P(AdjointIdentity, InnerProductsAgreeForEveryPass) {
  const AdjointCase c = GetParam();
  TestGeometry g(c.countX, c.countY, c.step, c.distance, wavenumberAt(c.frequency),
                 c.tiltedTangents);
  LiteralFieldOperator op(g.geometry());
  VectorPair v(g.n), w(g.n), w2(g.n);
  v.fillRandom(1);
  w.fillRandom(2);
  w2.fillRandom(3);

  VectorPair forward(g.n), adjointOfForwardPass(g.n);
  op.applyForwardAndAdjoint(v.source(), w.field(), forward.field(), adjointOfForwardPass.source());
  VectorPair adjoint(g.n), pairFirst(g.n), pairSecond(g.n);
  op.applyAdjoint(w.field(), adjoint.source());
  op.applyAdjointPair(w.field(), w2.field(), pairFirst.source(), pairSecond.source());

  const Complex left = inner(forward, w);
  const Complex right = inner(v, adjoint);
  EXPECT_NEAR(left.real(), right.real(), 1e-12 * std::abs(left));
  EXPECT_NEAR(left.imag(), right.imag(), 1e-12 * std::abs(left));
  // Without this, passes that return only zeros would satisfy the two comparisons above, with a
  // tolerance of zero.
  EXPECT_GT(std::abs(left), 0.0);

  // The adjoint of one field is the same in every pass that computes it.
  EXPECT_TRUE(adjointOfForwardPass.sameBits(adjoint));
  EXPECT_TRUE(pairFirst.sameBits(adjoint));
  VectorPair adjoint2(g.n);
  op.applyAdjoint(w2.field(), adjoint2.source());
  EXPECT_TRUE(pairSecond.sameBits(adjoint2));
}

// The steps run from a twentieth of a wavelength (5 mm at 3 GHz) to more than one (20 mm at 18
// GHz, where it is 16.7 mm), on square and oblong grids.
INSTANTIATE_TEST_SUITE_P(Grids, AdjointIdentity,
                         ::testing::Values(AdjointCase{4, 3, 0.015, 0.05, 10e9, false},
                                           AdjointCase{5, 5, 0.005, 0.02, 3e9, true},
                                           AdjointCase{2, 7, 0.02, 0.1, 18e9, true},
                                           AdjointCase{6, 5, 0.015, 0.06, 10e9, false}));

struct ZeroComponentCase {
  bool zeroX;                // the field vector's x component is zero
  // With tangents along x and y, component 1 couples only to the y field and component 2 only to
  // the x field. A zero x field therefore clears component 2, which is why the two flags are
  // opposite in both cases.
  bool expectComponent1Zero; // which adjoint component must vanish
};

class ZeroComponentAdjoint : public ::testing::TestWithParam<ZeroComponentCase> {};

TEST_P(ZeroComponentAdjoint, LeavesTheDecoupledComponentExactlyZero) {
  const ZeroComponentCase c = GetParam();
  TestGeometry g(4, 3, 0.01, 0.03, wavenumberAt(8e9));
  LiteralFieldOperator op(g.geometry());
  VectorPair w(g.n), adjoint(g.n);
  w.fillRandom(5);
  for (Complex &value : c.zeroX ? w.first : w.second)
    value = Complex(0.0, 0.0);
  op.applyAdjoint(w.field(), adjoint.source());
  const std::vector<Complex> &zero = c.expectComponent1Zero ? adjoint.first : adjoint.second;
  const std::vector<Complex> &other = c.expectComponent1Zero ? adjoint.second : adjoint.first;
  for (std::size_t m = 0; m < g.n; ++m) {
    EXPECT_EQ(zero[m], Complex(0.0, 0.0)) << m;
    // Shows that the zeros come from the decoupling and not from a pass that wrote nothing.
    EXPECT_NE(other[m], Complex(0.0, 0.0)) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Components, ZeroComponentAdjoint,
                         ::testing::Values(ZeroComponentCase{true, false},
                                           ZeroComponentCase{false, true}));

TEST(FieldOperator, CoincidentCellAndPointSpreadNotANumberThroughItsPair) {
  TestGeometry g(3, 3, 0.01, 0.04, wavenumberAt(10e9));
  // The middle cell of the 3 x 3 grid is at exactly 0 in both double and float. At another index
  // the float rounding of 0.01 would leave a tiny distance instead of zero.
  const std::size_t shared = 4;
  g.scanZ[shared] = 0.0; // scan point 4 lies on cell 4
  LiteralFieldOperator op(g.geometry());
  VectorPair v(g.n), w(g.n), forward(g.n), adjoint(g.n);
  v.fillRandom(8);
  w.fillRandom(9);
  op.applyForwardAndAdjoint(v.source(), w.field(), forward.field(), adjoint.source());
  for (std::size_t j = 0; j < g.n; ++j) {
    // Only the field at the point and the adjoint of the cell include the
    // pair at zero distance.
    EXPECT_EQ(std::isnan(forward.first[j].real()), j == shared) << j;
    EXPECT_EQ(std::isnan(forward.second[j].imag()), j == shared) << j;
    EXPECT_EQ(std::isnan(adjoint.first[j].real()), j == shared) << j;
    EXPECT_EQ(std::isnan(adjoint.second[j].imag()), j == shared) << j;
  }
}

// An ill-conditioned scan, 6 x 5 at 15 mm steps 60 mm from the sources: the
// passes must give the same bits for any thread count.
TEST(FieldOperator, PassesDoNotDependOnTheThreadCount) {
  TestGeometry g(6, 5, 0.015, 0.06, wavenumberAt(10e9), true);
  VectorPair v(g.n), w(g.n), w2(g.n);
  v.fillRandom(11);
  w.fillRandom(12);
  w2.fillRandom(13);
  // Keeps the output of one run together. The constructor is needed because VectorPair has no
  // default one.
  struct Results {
    explicit Results(std::size_t n)
        : forward(n), adjoint(n), single(n), pairFirst(n), pairSecond(n) {}
    VectorPair forward, adjoint, single, pairFirst, pairSecond;
  };
  auto run = [&](int threads) {
    // Set before the operator is built, so that construction and passes run under the same
    // setting.
    omp_set_num_threads(threads);
    Results r(g.n);
    LiteralFieldOperator op(g.geometry());
    op.applyForwardAndAdjoint(v.source(), w.field(), r.forward.field(), r.adjoint.source());
    op.applyAdjoint(w.field(), r.single.source());
    op.applyAdjointPair(w.field(), w2.field(), r.pairFirst.source(), r.pairSecond.source());
    return r;
  };
  // Must be read before the first run, which changes the value.
  const int defaultThreads = omp_get_max_threads();
  const Results reference = run(1);
  // The 30 points divide evenly among 2 and 3 threads but not among 4, 7 or 16, so uneven shares
  // are covered too.
  for (int threads : {2, 3, 4, 7, 16}) {
    const Results r = run(threads);
    EXPECT_TRUE(r.forward.sameBits(reference.forward)) << threads;
    EXPECT_TRUE(r.adjoint.sameBits(reference.adjoint)) << threads;
    EXPECT_TRUE(r.single.sameBits(reference.single)) << threads;
    EXPECT_TRUE(r.pairFirst.sameBits(reference.pairFirst)) << threads;
    EXPECT_TRUE(r.pairSecond.sameBits(reference.pairSecond)) << threads;
  }
  // Restores the setting for later tests. The checks above are EXPECTs, which do not return early;
  // a failing ASSERT would skip this line.
  omp_set_num_threads(defaultThreads);
}

} // namespace
