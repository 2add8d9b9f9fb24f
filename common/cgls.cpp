/*
 * Solves a linear least-squares problem for two-component complex fields by conjugate gradients on
 * the normal equations, reaching the system only through the operator's forward and adjoint
 * applications. The solver works in vectors the caller supplies and allocates nothing itself. Each
 * pass sends the search direction forward, steps the solution and the residual, takes the adjoint
 * of the residual as the new gradient and bends the direction towards it. The relative residual
 * then goes to the stop tests, which end the loop unless the gradient vanishes first.
 */
#include "cgls.h"

#include <cmath>

namespace tavrel {
namespace {

void setZero(Complex *a, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j)
    a[j] = Complex(0.0, 0.0);
}

// Works on the parts directly and so needs no square root: 3 + 4i gives 25.
double squaredMagnitude(Complex a) {
  return a.real() * a.real() + a.imag() * a.imag();
}

// One running sum in index order, component 1 before component 2 at every
// index.
double squaredNorm(const Complex *first, const Complex *second,
                   std::size_t count) {
  double sum = 0.0;
  for (std::size_t j = 0; j < count; ++j) {
    sum += squaredMagnitude(first[j]);
    sum += squaredMagnitude(second[j]);
  }
  return sum;
}

// The two components are summed separately and then added, unlike the
// norms of the recurrences.
double componentSquaredSum(FieldVector v, std::size_t count) {
  double sumX = 0.0;
  double sumY = 0.0;
  for (std::size_t j = 0; j < count; ++j)
    sumX += squaredMagnitude(v.x[j]);
  for (std::size_t j = 0; j < count; ++j)
    sumY += squaredMagnitude(v.y[j]);
  return sumX + sumY;
}

// target = scale * direction + target, part by part.
void addScaled(Complex *target, double scale, const Complex *direction,
               std::size_t count) {
  for (std::size_t j = 0; j < count; ++j)
    target[j] = Complex(scale * direction[j].real() + target[j].real(),
                        scale * direction[j].imag() + target[j].imag());
}

void subtractScaled(Complex *target, double scale, const Complex *direction,
                    std::size_t count) {
  for (std::size_t j = 0; j < count; ++j)
    target[j] = Complex(target[j].real() - scale * direction[j].real(),
                        target[j].imag() - scale * direction[j].imag());
}

// direction = scale * direction + increment, part by part.
void scaleAndAdd(Complex *direction, double scale, const Complex *increment,
                 std::size_t count) {
  for (std::size_t j = 0; j < count; ++j)
    direction[j] = Complex(scale * direction[j].real() + increment[j].real(),
                           scale * direction[j].imag() + increment[j].imag());
}

void copyArray(Complex *target, const Complex *source, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j)
    target[j] = source[j];
}

} // namespace

const char *cglsStopName(CglsStop stop) {
  switch (stop) {
  case CglsStop::kConverged:
    return "converged";
  case CglsStop::kStagnated:
    return "stagnated";
  case CglsStop::kIterationCap:
    return "iteration cap";
  case CglsStop::kNotANumber:
    return "residual not a number";
  case CglsStop::kZeroGradient:
    return "zero gradient";
  case CglsStop::kStoppedByCaller:
    return "stopped by the caller's test";
  }
  return "unknown";
}

// Writes stop only when returning true. The order decides the reported reason: a residual at the
// target on the last allowed pass is convergence, not the cap.
bool cglsShouldStop(int i, double eps, double previousEps,
                    const CglsOptions &options, CglsStop *stop) {
  // Comparisons with NaN are false, so the two tests below would let it through.
  if (std::isnan(eps)) {
    *stop = CglsStop::kNotANumber;
    return true;
  }
  if (eps <= options.residualTarget) {
    *stop = CglsStop::kConverged;
    return true;
  }
  // A rise also counts unless the limit is negative: from 5.0 to 5.2 the difference is -0.2, below
  // a limit of 0.
  if (i >= 2 && (previousEps - eps) <= options.stagnationLimit) {
    *stop = CglsStop::kStagnated;
    return true;
  }
  if (options.stopTest != nullptr && options.stopTest(options.stopContext, i, eps)) {
    *stop = CglsStop::kStoppedByCaller;
    return true;
  }
  // i counts from 0: a maximum of 10 stops at i = 9, after ten passes.
  if (i + 1 >= options.maximumIterations) {
    *stop = CglsStop::kIterationCap;
    return true;
  }
  return false;
}

// x, s and p need sourceCount values per component, r and q fieldCount. Their old contents are
// overwritten, so x cannot carry in a starting guess.
CglsResult solveCgls(FieldOperator &fieldOperator, FieldVector b,
                     std::size_t sourceCount, std::size_t fieldCount,
                     const CglsVectors &v, const CglsOptions &options) {
  const std::size_t n = sourceCount, m = fieldCount;
  CglsResult result;

  setZero(v.x.component1, n);
  setZero(v.x.component2, n);
  copyArray(v.r.x, b.x, m);
  copyArray(v.r.y, b.y, m);
  setZero(v.s.component1, n);
  setZero(v.s.component2, n);
  fieldOperator.applyAdjoint(b, v.s);
  copyArray(v.p.component1, v.s.component1, n);
  copyArray(v.p.component2, v.s.component2, n);
  double gamma = squaredNorm(v.s.component1, v.s.component2, n);

  const double measuredSquaredSum = componentSquaredSum(b, m);
  double previousEps = 0.0;
  for (int i = 0;; ++i) {
    // Going on would divide by this zero in beta. The result keeps the figures of the last
    // finished pass, or its initial ones.
    if (gamma == 0.0) {
      result.stop = CglsStop::kZeroGradient;
      return result;
    }
    setZero(v.q.x, m);
    setZero(v.q.y, m);
    fieldOperator.applyForward(v.p, v.q);
    const double delta = squaredNorm(v.q.x, v.q.y, m);
    const double alpha = gamma / delta;

    addScaled(v.x.component1, alpha, v.p.component1, n);
    addScaled(v.x.component2, alpha, v.p.component2, n);
    // Updating r with the q already at hand saves a second forward application per pass.
    subtractScaled(v.r.x, alpha, v.q.x, m);
    subtractScaled(v.r.y, alpha, v.q.y, m);

    setZero(v.s.component1, n);
    setZero(v.s.component2, n);
    fieldOperator.applyAdjoint(v.r, v.s);
    const double newNorm = squaredNorm(v.s.component1, v.s.component2, n);
    // Needs the old gamma, which is replaced only below; 8 falling to 2 gives 0.25.
    const double beta = newNorm / gamma;
    scaleAndAdd(v.p.component1, beta, v.s.component1, n);
    scaleAndAdd(v.p.component2, beta, v.s.component2, n);
    gamma = newNorm;

    // A percentage of the measured field's norm: squared sums of 0.04 and 4 give 10.
    const double eps =
        100.0 * std::sqrt(componentSquaredSum(v.r, m) / measuredSquaredSum);
    result.iterations = i + 1;
    result.residual = eps;
    // Filled once per pass, so the array needs room for maximumIterations entries, and for one at
    // the least.
    if (options.residualHistory != nullptr)
      options.residualHistory[i] = eps;
    if (options.progress != nullptr)
      options.progress(options.progressContext, i, eps, v.x);
    if (cglsShouldStop(i, eps, previousEps, options, &result.stop))
      return result;
    previousEps = eps;
  }
}

} // namespace tavrel
