#include "radiation.h"

#include "srm_constants.h"

#include <cmath>

namespace tavrel {
namespace srm {

namespace {

constexpr double kThetaSpan = 160.0;  // degrees, -80 to +80
constexpr double kThetaOffset = 80.0; // degrees below zero of sample 0
constexpr double kPhiSpan = 180.0;    // degrees, 0 to 180

void setZero(Complex *a, std::size_t count) {
  for (std::size_t d = 0; d < count; ++d)
    a[d] = Complex(0.0, 0.0);
}

} // namespace

float gridStep(double span, std::uint16_t count) {
  return static_cast<float>(span / static_cast<double>(count - 1));
}

float thetaSample(std::size_t i, float thetaStep) {
  const float degrees = static_cast<float>(i) * thetaStep;
  return static_cast<float>((static_cast<double>(degrees) - kThetaOffset) *
                            kDegreesToRadians);
}

float phiSample(std::size_t j, float phiStep) {
  const float degrees = static_cast<float>(j) * phiStep;
  return static_cast<float>((static_cast<double>(degrees) + 0.0) *
                            kDegreesToRadians);
}

void radiateSources(const float *directionTheta, const float *directionPhi,
                    std::size_t directionCount, const Complex *sourceX,
                    const Complex *sourceY, const float *cellX,
                    const float *cellY, const float *cellZ,
                    const float *cellArea, std::size_t count,
                    double wavenumber, Complex *farField1, Complex *farField2) {
  const std::int64_t directions = static_cast<std::int64_t>(directionCount);
#pragma omp parallel for schedule(static)
  for (std::int64_t direction = 0; direction < directions; ++direction) {
    const std::size_t d = static_cast<std::size_t>(direction);
    const double theta = static_cast<double>(directionTheta[d]);
    const double phi = static_cast<double>(directionPhi[d]);
    const double sinTheta = std::sin(theta);
    const double cosTheta = std::cos(theta);
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);

    double re1 = farField1[d].real(), im1 = farField1[d].imag();
    double re2 = farField2[d].real(), im2 = farField2[d].imag();
    for (std::size_t s = 0; s < count; ++s) {
      const double psi =
          wavenumber *
          (((sinTheta * static_cast<double>(cellY[s])) * sinPhi +
            (sinTheta * static_cast<double>(cellX[s])) * cosPhi) +
           cosTheta * static_cast<double>(cellZ[s]));
      const double area = static_cast<double>(cellArea[s]);
      const double c = area * std::cos(psi);
      const double q = area * std::sin(psi);

      const Complex x = sourceX[s];
      const Complex y = sourceY[s];
      const double tRe =
          (cosTheta * y.real()) * sinPhi + (cosTheta * x.real()) * cosPhi;
      const double tIm =
          (cosTheta * y.imag()) * sinPhi + (cosTheta * x.imag()) * cosPhi;
      const double pRe = cosPhi * y.real() - sinPhi * x.real();
      const double pIm = cosPhi * y.imag() - sinPhi * x.imag();

      re1 += tRe * c - tIm * q;
      im1 += tIm * c + tRe * q;
      re2 += pRe * c - pIm * q;
      im2 += pIm * c + pRe * q;
    }
    farField1[d] = Complex(re1, im1);
    farField2[d] = Complex(re2, im2);
  }
}

FarFieldFactor farFieldFactor(double wavenumber) {
  const double k = wavenumber;
  const double phase = kFarFieldDistance * k;
  return FarFieldFactor{
      std::sin(phase) * (k * kFreeSpaceImpedance) / kFourPiTimesDistance,
      std::cos(phase) * (k * -kFreeSpaceImpedance) / kFourPiTimesDistance};
}

MapRadiation radiateMap(const Session &session, double wavenumber,
                        std::uint16_t thetaCount, std::uint16_t phiCount,
                        float *thetaAngles, float *phiAngles,
                        const MapWork &work) {
  const float thetaStep = gridStep(kThetaSpan, thetaCount);
  const float phiStep = gridStep(kPhiSpan, phiCount);
  for (std::size_t i = 0; i < thetaCount; ++i)
    thetaAngles[i] = thetaSample(i, thetaStep);
  for (std::size_t j = 0; j < phiCount; ++j)
    phiAngles[j] = phiSample(j, phiStep);

  const std::size_t directionCount =
      static_cast<std::size_t>(thetaCount) * phiCount;
  for (std::size_t i = 0, d = 0; i < thetaCount; ++i) {
    for (std::size_t j = 0; j < phiCount; ++j, ++d) {
      work.directionTheta[d] = thetaSample(i, thetaStep);
      work.directionPhi[d] = phiSample(j, phiStep);
    }
  }

  setZero(work.farField1, directionCount);
  setZero(work.farField2, directionCount);
  setZero(work.farFieldCircularPlus, directionCount);
  setZero(work.farFieldCircularMinus, directionCount);

  radiateSources(work.directionTheta, work.directionPhi, directionCount,
                 session.sourceX, session.sourceY, session.cellX, session.cellY,
                 session.cellZ, session.cellArea, session.sampleCount(),
                 wavenumber, work.farField1, work.farField2);

  const FarFieldFactor factor = farFieldFactor(wavenumber);
  double powerSum = 0.0;
  for (std::size_t d = 0; d < directionCount; ++d) {
    const Complex f1 = timesFactor(work.farField1[d], factor);
    const Complex f2 = timesFactor(work.farField2[d], factor);
    work.farField1[d] = f1;
    work.farField2[d] = f2;
    // theta is signed, the weight of a direction is |sin theta|.
    powerSum += std::fabs(std::sin(static_cast<double>(work.directionTheta[d]))) *
                ((f2.imag() * f2.imag() + f2.real() * f2.real()) +
                 (f1.imag() * f1.imag() + f1.real() * f1.real()));
  }
  return MapRadiation{thetaStep, phiStep, powerSum};
}

void radiateCut(const Session &session, double wavenumber,
                std::uint16_t pointCount, float phi, float *thetaAngles,
                float *phiTable, Complex *farField1, Complex *farField2) {
  const float thetaStep = gridStep(kThetaSpan, pointCount);
  for (std::size_t i = 0; i < pointCount; ++i)
    thetaAngles[i] = thetaSample(i, thetaStep);
  for (std::size_t i = 0; i < pointCount; ++i)
    phiTable[i] = phi;
  setZero(farField1, pointCount);
  setZero(farField2, pointCount);

  radiateSources(thetaAngles, phiTable, pointCount, session.sourceX,
                 session.sourceY, session.cellX, session.cellY, session.cellZ,
                 session.cellArea, session.sampleCount(), wavenumber, farField1,
                 farField2);

  const FarFieldFactor factor = farFieldFactor(wavenumber);
  for (std::size_t i = 0; i < pointCount; ++i) {
    farField1[i] = timesFactor(farField1[i], factor);
    farField2[i] = timesFactor(farField2[i], factor);
  }
}

} // namespace srm
} // namespace tavrel
