#include "literal_aperture_integration.h"

#include <cmath>

namespace tavrel {
namespace pw {
namespace {

// Spectrum constants shared by every direction of one call.
struct SpectrumScale {
  double k;          // wave number, 1/m
  double fieldScale; // level of both far-field components
  double dx;         // m
  double dy;         // m
};

// Doubled trapezoidal sums of one aperture row (weights 1 at both ends, 2
// inside), formed in the order of the plain rule: the running sum over ix
// ascending, doubled, then both end samples taken off.
struct RowSums {
  Complex sum1;
  Complex sum2;
};

RowSums apertureRowSums(const Complex *nearField1, const Complex *nearField2,
                        const float *apertureX, std::int32_t countX, double y, double k,
                        double sinTheta, double cosPhi, double sinPhi) {
  Complex total1(0.0, 0.0);
  Complex total2(0.0, 0.0);
  Complex first1, first2, last1, last2;
  for (std::int32_t ix = 0; ix < countX; ++ix) {
    const double x = static_cast<double>(apertureX[ix]);
    // exp(+j (kx x + ky y)) with kx = k sin(theta) cos(phi) and
    // ky = k sin(theta) sin(phi), grouped as written.
    const double psi = k * (x * sinTheta * cosPhi + y * sinTheta * sinPhi);
    const Complex e(std::cos(psi), std::sin(psi));
    const Complex term1 = nearField1[ix] * e;
    const Complex term2 = nearField2[ix] * e;
    if (ix == 0) {
      first1 = term1;
      first2 = term2;
    }
    last1 = term1;
    last2 = term2;
    total1 += term1;
    total2 += term2;
  }
  return {2.0 * total1 - first1 - last1, 2.0 * total2 - first2 - last2};
}

// Far field of one direction, written to *farField1 and *farField2.
void directionFarField(const Complex *nearField1, const Complex *nearField2, const float *apertureX,
                       std::int32_t countX, const float *apertureY, std::int32_t countY,
                       double theta, double phi, const SpectrumScale &scale, double z,
                       Complex *farField1, Complex *farField2) {
  // (-t, phi) and (t, phi + pi) are one direction; the unit vectors below
  // belong to the pair with non-negative theta.
  if (theta < 0.0) {
    theta = -theta;
    phi = phi + 3.141592653589793;
  }
  const double k = scale.k;
  const double sinTheta = std::sin(theta);
  const double cosTheta = std::cos(theta);
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);

  // Doubled trapezoidal rule along x per row, then along y over the rows:
  // corners weigh 1, edges 2, interior 4; the 0.25 comes back below.
  Complex total1(0.0, 0.0);
  Complex total2(0.0, 0.0);
  Complex first1, first2, last1, last2;
  for (std::int32_t iy = 0; iy < countY; ++iy) {
    const std::size_t rowStart = static_cast<std::size_t>(iy) * countX;
    const RowSums row =
        apertureRowSums(nearField1 + rowStart, nearField2 + rowStart, apertureX, countX,
                        static_cast<double>(apertureY[iy]), k, sinTheta, cosPhi, sinPhi);
    if (iy == 0) {
      first1 = row.sum1;
      first2 = row.sum2;
    }
    last1 = row.sum1;
    last2 = row.sum2;
    total1 += row.sum1;
    total2 += row.sum2;
  }
  const Complex sum1 = 2.0 * total1 - first1 - last1;
  const Complex sum2 = 2.0 * total2 - first2 - last2;

  // Moves the phase reference from the scan plane to z = 0.
  const Complex distancePhase = std::exp(Complex(0.0, cosTheta * (z * k)));
  // The real weight (area element and obliquity) goes onto both parts
  // before the product with the distance phase.
  const Complex weighted1(sum1.real() * scale.dx * 0.5 * scale.dy * 0.5 * cosTheta,
                          sum1.imag() * scale.dx * 0.5 * scale.dy * 0.5 * cosTheta);
  const Complex weighted2(sum2.real() * scale.dx * 0.5 * scale.dy * 0.5 * cosTheta,
                          sum2.imag() * scale.dx * 0.5 * scale.dy * 0.5 * cosTheta);
  const Complex spectrum1 = weighted1 * distancePhase;
  const Complex spectrum2 = weighted2 * distancePhase;

  // Resolution into phi and theta components with the azimuth negated.
  const double azimuth = -phi;
  const double sinAzimuth = std::sin(azimuth);
  const double cosAzimuth = std::cos(azimuth);
  const double rX = sinTheta * cosAzimuth;
  const double rY = sinTheta * sinAzimuth;
  const double rZ = cosTheta;
  const double thetaHatX = cosTheta * cosAzimuth;
  const double thetaHatY = cosTheta * sinAzimuth;
  const double thetaHatZ = -sinTheta;
  const double phiHatX = -sinAzimuth;
  const double phiHatY = cosAzimuth;
  const double phiHatZ = 0.0;

  // Angles of r from the x axis and from the y axis.
  const double alpha = std::acos(rX);
  const double beta = std::atan2(rZ, rY);
  const double gamma = std::acos(rY);
  const double delta = std::atan2(rX, rZ);
  const double sinAlpha = std::sin(alpha);
  const double cosAlpha = std::cos(alpha);
  const double sinGamma = std::sin(gamma);
  const double cosGamma = std::cos(gamma);
  const double auxiliaryXx = -sinAlpha * sinAlpha;
  const double auxiliaryXy = sinAlpha * cosAlpha * std::cos(beta);
  const double auxiliaryXz = sinAlpha * cosAlpha * std::sin(beta);
  const double auxiliaryYx = sinGamma * cosGamma * std::sin(delta);
  const double auxiliaryYy = -sinGamma * sinGamma;
  const double auxiliaryYz = sinGamma * cosGamma * std::cos(delta);

  const double q = auxiliaryXx * phiHatX + auxiliaryXy * phiHatY + auxiliaryXz * phiHatZ;
  const double u = auxiliaryXx * thetaHatX + auxiliaryXy * thetaHatY + auxiliaryXz * thetaHatZ;
  const double r = auxiliaryYx * phiHatX + auxiliaryYy * phiHatY + auxiliaryYz * phiHatZ;
  const double s = auxiliaryYx * thetaHatX + auxiliaryYy * thetaHatY + auxiliaryYz * thetaHatZ;
  const double det = s * q - u * r;

  // Cramer's rule for Q a + U b = spectrum1, R a + S b = spectrum2.
  const Complex numerator1 = spectrum1 * s - spectrum2 * u;
  const Complex numerator2 = spectrum2 * q - spectrum1 * r;
  *farField1 = Complex(numerator1.real() / det * scale.fieldScale,
                       numerator1.imag() / det * scale.fieldScale);
  *farField2 = Complex(numerator2.real() / det * scale.fieldScale,
                       numerator2.imag() / det * scale.fieldScale);
}

} // namespace

void LiteralApertureIntegration(const Complex *nearField1, const Complex *nearField2,
                                const float *apertureX, std::int32_t countX, const float *apertureY,
                                std::int32_t countY, const float *thetaAngles,
                                const float *phiAngles, std::int32_t thetaCount,
                                std::int32_t phiCount, Complex *farField1, Complex *farField2,
                                double frequency, double z) {
  SpectrumScale scale;
  // The speed of light is taken as 3e8 m/s.
  scale.k = frequency * 6.283185307179586 / 3e8;
  // 2.654418729438077 = 1000 / 376.73031346177, the free-space impedance.
  const double c0 = std::sqrt(std::sqrt(2.0) * 2.654418729438077 / 2.464);
  scale.fieldScale = c0 * (frequency / 1e6);
  scale.dx = static_cast<double>(apertureX[1] - apertureX[0]);
  scale.dy = static_cast<double>(apertureY[1] - apertureY[0]);

  // Each thread owns whole theta rows of both maps: nothing is shared for
  // writing, so nothing is locked.
#pragma omp parallel for schedule(static)
  for (std::int32_t i = 0; i < thetaCount; ++i) {
    for (std::int32_t j = 0; j < phiCount; ++j) {
      const std::size_t index = static_cast<std::size_t>(i) * phiCount + j;
      directionFarField(nearField1, nearField2, apertureX, countX, apertureY, countY,
                        static_cast<double>(thetaAngles[i]), static_cast<double>(phiAngles[j]),
                        scale, z, farField1 + index, farField2 + index);
    }
  }
}

} // namespace pw
} // namespace tavrel
