/*
 * Sums what each source cell radiates towards each direction and resolves the sum into theta and
 * phi parts. The angles are turned into sines and cosines once per direction, and the inner loop
 * then reuses them for all cells. Threads share the inputs read-only and write only the output
 * elements of their own directions.
 */
#include "literal_radiation.h"

#include <cmath>
#include <cstdint>

namespace tavrel {
namespace srm {

void literalRadiateSources(const float *directionTheta, const float *directionPhi,
                           std::size_t directionCount, const Complex *sourceX,
                           const Complex *sourceY, const float *cellX, const float *cellY,
                           const float *cellZ, const float *cellArea, std::size_t count,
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

    // The sums start from what the arrays already hold, so a caller who wants the field alone must
    // zero them first. With count zero the values stay as they were.
    double re1 = farField1[d].real(), im1 = farField1[d].imag();
    double re2 = farField2[d].real(), im2 = farField2[d].imag();
    for (std::size_t s = 0; s < count; ++s) {
      // Phase is k times the cell position projected on the direction. At theta 90 degrees and phi
      // 0, a cell at x of half a wavelength gives psi = pi and its contribution changes sign.
      const double psi = wavenumber * (((sinTheta * static_cast<double>(cellY[s])) * sinPhi +
                                        (sinTheta * static_cast<double>(cellX[s])) * cosPhi) +
                                       cosTheta * static_cast<double>(cellZ[s]));
      const double area = static_cast<double>(cellArea[s]);
      const double c = area * std::cos(psi);
      const double q = area * std::sin(psi);

      const Complex x = sourceX[s];
      const Complex y = sourceY[s];
      // The sources have no z component, so the theta unit vector's -sin(theta) term drops out.
      const double tRe = (cosTheta * y.real()) * sinPhi + (cosTheta * x.real()) * cosPhi;
      const double tIm = (cosTheta * y.imag()) * sinPhi + (cosTheta * x.imag()) * cosPhi;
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

} // namespace srm
} // namespace tavrel
