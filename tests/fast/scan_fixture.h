// Scan geometries laid out as the source-reconstruction map lays them out,
// random vectors and norms, for comparing field operators.
#ifndef TAVREL_TESTS_FAST_SCAN_FIXTURE_H
#define TAVREL_TESTS_FAST_SCAN_FIXTURE_H

#include "srm/operator_geometry.h"
#include "srm/scan_geometry.h"
#include "srm/srm_constants.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace fasttest {

using tavrel::Complex;
using tavrel::srm::FieldVector;
using tavrel::srm::OperatorGeometry;
using tavrel::srm::SourceVector;

// Owns every array of an OperatorGeometry: scan points and cells of a
// countX x countY grid (spacings and distance in millimetres, frequency in
// hertz), with the cells at the scan points rounded to single precision.
struct ScanFixture {
  ScanFixture(int countX, int countY, float stepX, float stepY, float scanDistance, float frequency)
      : n(static_cast<std::size_t>(countX) * countY), scanX(n), scanY(n), scanZ(n), cellX(n),
        cellY(n), cellZ(n, 0.0f), cellArea(n), tangentX(n, 1.0), tangentY(n, 0.0), tangentZ(n, 0.0),
        axisX(countX), axisY(countY), offsetX(countX), offsetY(countY) {
    tavrel::srm::layOutScanPoints(countX, countY, stepX, stepY, scanDistance, scanX.data(),
                                  scanY.data(), scanZ.data());
    const float area = tavrel::srm::cellAreaOf(scanX.data(), scanY.data(), n);
    for (std::size_t j = 0; j < n; ++j) {
      cellX[j] = static_cast<float>(scanX[j]);
      cellY[j] = static_cast<float>(scanY[j]);
      cellArea[j] = area;
    }
    geometry = OperatorGeometry{n,
                                static_cast<std::uint16_t>(countX),
                                static_cast<std::uint16_t>(countY),
                                scanX.data(),
                                scanY.data(),
                                scanZ.data(),
                                cellX.data(),
                                cellY.data(),
                                cellZ.data(),
                                cellArea.data(),
                                {tangentX.data(), tangentY.data(), tangentZ.data()},
                                {tangentY.data(), tangentX.data(), tangentZ.data()},
                                tavrel::srm::wavenumberOf(frequency),
                                tavrel::srm::kInverseFourPi};
    // The same scan as the map describes it to the convolution operator.
    scanGrid = tavrel::srm::layOutScanGrid(static_cast<std::uint16_t>(countX),
                                           static_cast<std::uint16_t>(countY), stepX, stepY,
                                           scanDistance, axisX.data(), axisY.data());
  }
  // The operator grid of the map, cells off their scan points by their
  // rounding to single precision.
  tavrel::ConvolutionGrid grid() {
    return tavrel::srm::operatorGridOf(scanGrid, geometry.wavenumber, offsetX.data(),
                                       offsetY.data());
  }
  ScanFixture(const ScanFixture &) = delete;
  ScanFixture &operator=(const ScanFixture &) = delete;

  std::size_t n;
  std::vector<double> scanX, scanY, scanZ;
  std::vector<float> cellX, cellY, cellZ, cellArea;
  // tangent1 = (1, 0, 0) and tangent2 = (0, 1, 0) share these arrays.
  std::vector<double> tangentX, tangentY, tangentZ;
  OperatorGeometry geometry;
  std::vector<double> axisX, axisY, offsetX, offsetY;
  tavrel::srm::ScanGrid scanGrid;
};

// Two components of N complex values; views as either kind of vector.
struct Pair {
  explicit Pair(std::size_t n, Complex value = Complex(0.0, 0.0))
      : first(n, value), second(n, value) {}
  SourceVector source() { return {first.data(), second.data()}; }
  FieldVector field() { return {first.data(), second.data()}; }
  std::vector<Complex> first, second;
};

inline Pair randomPair(std::size_t n, unsigned seed) {
  Pair p(n);
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal;
  for (std::size_t j = 0; j < n; ++j) {
    p.first[j] = Complex(normal(engine), normal(engine));
    p.second[j] = Complex(normal(engine), normal(engine));
  }
  return p;
}

// |a - b| / |b| over both components together.
inline double relativeDifference(const Pair &a, const Pair &b) {
  double difference = 0.0, reference = 0.0;
  for (std::size_t j = 0; j < a.first.size(); ++j) {
    difference += std::norm(a.first[j] - b.first[j]) + std::norm(a.second[j] - b.second[j]);
    reference += std::norm(b.first[j]) + std::norm(b.second[j]);
  }
  return std::sqrt(difference / reference);
}

inline bool allNotANumber(const Pair &p) {
  for (std::size_t j = 0; j < p.first.size(); ++j)
    if (!std::isnan(p.first[j].real()) || !std::isnan(p.first[j].imag()) ||
        !std::isnan(p.second[j].real()) || !std::isnan(p.second[j].imag()))
      return false;
  return true;
}

} // namespace fasttest

#endif
