// Helpers of the field-library tests: a transform that closes itself, scans
// of the exact field of dipole arrays, and far fields as complex arrays.
#ifndef TAVREL_TESTS_FIELD_FIELD_TEST_SUPPORT_H
#define TAVREL_TESTS_FIELD_FIELD_TEST_SUPPORT_H

#include "dipole_sources.h"
#include "tavrel_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace fieldtest {

using Complex = std::complex<double>;

// std::complex<double> is two doubles, real first: the library's layout.
inline double *interleaved(std::vector<Complex> &v) { return reinterpret_cast<double *>(v.data()); }
inline const double *interleaved(const std::vector<Complex> &v) {
  return reinterpret_cast<const double *>(v.data());
}

class Transform {
public:
  explicit Transform(int32_t method) {
    EXPECT_EQ(tavrelFieldCreate(method, &t_), TAVREL_FIELD_SUCCESS);
  }
  ~Transform() { tavrelFieldDestroy(t_); }
  Transform(const Transform &) = delete;
  Transform &operator=(const Transform &) = delete;
  tavrelFieldTransform get() const { return t_; }
  operator tavrelFieldTransform() const { return t_; }

private:
  tavrelFieldTransform t_ = nullptr;
};

struct Grid {
  int64_t countX, countY;
  double originX, originY, stepX, stepY, scanDistance; // metres

  double x(int64_t ix) const { return originX + ix * stepX; }
  double y(int64_t iy) const { return originY + iy * stepY; }
  std::size_t size() const { return static_cast<std::size_t>(countX * countY); }
};

// A grid of count x count samples `step` apart centred on the z axis,
// shifted by (shiftX, shiftY).
inline Grid centredGrid(int64_t count, double step, double distance, double shiftX = 0.0,
                        double shiftY = 0.0) {
  const double half = 0.5 * (count - 1) * step;
  return {count, count, shiftX - half, shiftY - half, step, step, distance};
}

struct PlaneField {
  std::vector<Complex> ex, ey, ez;
};

// The exact field of the sources on the grid's samples at height z.
inline PlaneField exactPlane(const oracles::DipoleSources &sources, const Grid &g, double z) {
  PlaneField f;
  f.ex.resize(g.size());
  f.ey.resize(g.size());
  f.ez.resize(g.size());
  for (int64_t iy = 0; iy < g.countY; ++iy)
    for (int64_t ix = 0; ix < g.countX; ++ix) {
      Complex e[3];
      sources.field(g.x(ix), g.y(iy), z, e);
      const std::size_t j = static_cast<std::size_t>(iy * g.countX + ix);
      f.ex[j] = e[0];
      f.ey[j] = e[1];
      f.ez[j] = e[2];
    }
  return f;
}

// Sets the grid, loads the exact scan of the sources and executes.
inline int32_t runScan(tavrelFieldTransform t, const oracles::DipoleSources &sources,
                       const Grid &g) {
  int32_t status = tavrelFieldSetGrid(t, g.countX, g.countY, g.originX, g.originY, g.stepX, g.stepY,
                                      g.scanDistance);
  if (status != TAVREL_FIELD_SUCCESS)
    return status;
  const PlaneField scan = exactPlane(sources, g, g.scanDistance);
  status =
      tavrelFieldSetNearField(t, sources.frequency, interleaved(scan.ex), interleaved(scan.ey));
  if (status != TAVREL_FIELD_SUCCESS)
    return status;
  return tavrelFieldExecute(t);
}

struct FarField {
  std::vector<Complex> eTheta, ePhi;
};

inline FarField farFieldAt(tavrelFieldTransform t, const std::vector<double> &theta,
                           const std::vector<double> &phi) {
  FarField f;
  f.eTheta.resize(theta.size());
  f.ePhi.resize(theta.size());
  EXPECT_EQ(tavrelFieldFarField(t, static_cast<int64_t>(theta.size()), theta.data(), phi.data(),
                                interleaved(f.eTheta), interleaved(f.ePhi)),
            TAVREL_FIELD_SUCCESS);
  return f;
}

inline FarField exactFarField(const oracles::DipoleSources &sources,
                              const std::vector<double> &theta, const std::vector<double> &phi) {
  FarField f;
  f.eTheta.resize(theta.size());
  f.ePhi.resize(theta.size());
  for (std::size_t i = 0; i < theta.size(); ++i)
    sources.farField(theta[i], phi[i], &f.eTheta[i], &f.ePhi[i]);
  return f;
}

inline double degrees(double d) { return d * M_PI / 180.0; }

// The directions of a theta-phi grid as two lists, theta rows, phi fastest.
inline void gridDirections(int thetaCount, double thetaStart, double thetaStep, int phiCount,
                           double phiStart, double phiStep, std::vector<double> &theta,
                           std::vector<double> &phi) {
  theta.clear();
  phi.clear();
  for (int i = 0; i < thetaCount; ++i)
    for (int j = 0; j < phiCount; ++j) {
      theta.push_back(thetaStart + i * thetaStep);
      phi.push_back(phiStart + j * phiStep);
    }
}

// dB errors of the far field over theta 0 ... thetaMaxDeg (every degree)
// and phi every phiStepDeg, where the exact pattern is within 30 dB of its
// peak: of |F| itself, or with normalised = true of the pattern relative to
// its peak (as a directivity map is read). Also both peaks of |F|^2.
struct PatternError {
  double rmsDb = 0.0, maxDb = 0.0;
  double peak = 0.0, peakGot = 0.0; // largest exact and computed |F|^2
};

inline PatternError patternError(tavrelFieldTransform t, const oracles::DipoleSources &antenna,
                                 int thetaMaxDeg, int phiStepDeg, bool normalised) {
  std::vector<double> theta, phi;
  gridDirections(thetaMaxDeg + 1, 0.0, degrees(1.0), 360 / phiStepDeg, 0.0, degrees(phiStepDeg),
                 theta, phi);
  const FarField got = farFieldAt(t, theta, phi);
  const FarField exact = exactFarField(antenna, theta, phi);
  PatternError result;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    result.peak = std::max(result.peak, std::norm(exact.eTheta[i]) + std::norm(exact.ePhi[i]));
    result.peakGot = std::max(result.peakGot, std::norm(got.eTheta[i]) + std::norm(got.ePhi[i]));
  }
  double sum = 0.0;
  int n = 0;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const double e = std::norm(exact.eTheta[i]) + std::norm(exact.ePhi[i]);
    if (e < 1e-3 * result.peak)
      continue;
    const double g = std::norm(got.eTheta[i]) + std::norm(got.ePhi[i]);
    const double db =
        normalised ? 10 * std::log10(g / result.peakGot * result.peak / e) : 10 * std::log10(g / e);
    sum += db * db;
    result.maxDb = std::max(result.maxDb, std::fabs(db));
    ++n;
  }
  result.rmsDb = std::sqrt(sum / n);
  return result;
}

// The name of a test instantiated for a method (TAVREL_FIELD_PLANE_WAVE,
// TAVREL_FIELD_SOURCE_RECONSTRUCTION).
inline std::string methodName(const ::testing::TestParamInfo<int32_t> &info) {
  return info.param == TAVREL_FIELD_PLANE_WAVE ? "PlaneWave" : "SourceReconstruction";
}

inline const Complex kX[3] = {1.0, 0.0, 0.0};
inline const Complex kY[3] = {0.0, 1.0, 0.0};
// 45 degrees slant: shows a mirrored or phi-flipped pattern that x and y
// polarisations hide.
inline const Complex kSlant[3] = {M_SQRT1_2, M_SQRT1_2, 0.0};
// Right-hand circular towards +z.
inline const Complex kRightHand[3] = {M_SQRT1_2, Complex(0.0, -M_SQRT1_2), 0.0};

} // namespace fieldtest

#endif
