/*
 * Integrates the intensity of a theta-phi map into watts, and turns complex far-field samples into
 * decibels of directivity for a power the caller gives. The two share no state. Both take
 * intensity as |F|^2 / (2 eta0), so the impedance cancels when the watts come from sectorPower.
 */
#include "field/normalisation.h"

#include "tavrel_field.h"

#include <cmath>

namespace tavrel {
namespace field {
namespace {

constexpr double kFourPi = 12.566370614359172;

// A ratio of zero gives minus infinity, not a finite floor.
double decibels(double ratio) { return 10.0 * std::log10(ratio); }

} // namespace

double sectorPower(bool lastColumn, std::int64_t thetaCount, double thetaStart, double thetaStep,
                   std::int64_t phiCount, double phiStep, const Complex *eTheta,
                   const Complex *ePhi) {
  // Where the last column repeats the first, summing it would count that cut twice: 0 to 360
  // degrees in steps of 10 has 37 columns, of which 36 count.
  const std::int64_t columns = lastColumn ? phiCount : phiCount - 1;
  double total = 0.0;
  for (std::int64_t i = 0; i < thetaCount; ++i) {
    // The modulus keeps the weight positive for negative theta: -30 degrees weighs 0.5, as +30
    // does.
    const double weight = std::fabs(std::sin(thetaStart + static_cast<double>(i) * thetaStep));
    double row = 0.0;
    for (std::int64_t j = 0; j < columns; ++j) {
      // Rows stay phiCount apart even when the last column is left out of the sum.
      const std::size_t d = static_cast<std::size_t>(i * phiCount + j);
      row += std::norm(eTheta[d]) + std::norm(ePhi[d]);
    }
    total += weight * row;
  }
  return total * std::fabs(thetaStep) * std::fabs(phiStep) / (2.0 * TAVREL_FIELD_IMPEDANCE);
}

void directivityOf(double watts, std::size_t count, const Complex *eTheta, const Complex *ePhi,
                   double *directivity, double *directivityTheta, double *directivityPhi) {
  // 4 pi U / P with U = |F|^2 / (2 eta0).
  const double scale = kFourPi / (2.0 * TAVREL_FIELD_IMPEDANCE * watts);
  for (std::size_t i = 0; i < count; ++i) {
    const double intensityTheta = std::norm(eTheta[i]);
    const double intensityPhi = std::norm(ePhi[i]);
    if (directivity != nullptr)
      directivity[i] = decibels((intensityTheta + intensityPhi) * scale);
    if (directivityTheta != nullptr)
      directivityTheta[i] = decibels(intensityTheta * scale);
    if (directivityPhi != nullptr)
      directivityPhi[i] = decibels(intensityPhi * scale);
  }
}

} // namespace field
} // namespace tavrel
