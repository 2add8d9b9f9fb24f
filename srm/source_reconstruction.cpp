#include "source_reconstruction.h"

#include "srm_constants.h"

#include <cmath>
#include <cstddef>

namespace tavrel {
namespace srm {
namespace {

void setZero(Complex *a, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j)
    a[j] = Complex(0.0, 0.0);
}

void setZero(SourceVector v, std::size_t count) {
  setZero(v.component1, count);
  setZero(v.component2, count);
}

void setZero(FieldVector v, std::size_t count) {
  setZero(v.x, count);
  setZero(v.y, count);
}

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

double squaredNorm(SourceVector v, std::size_t count) {
  return squaredNorm(v.component1, v.component2, count);
}

double squaredNorm(FieldVector v, std::size_t count) {
  return squaredNorm(v.x, v.y, count);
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

// The session keeps the sources as x and y components, each the tangent
// projection of the two cell amplitudes.
void writeSources(const OperatorGeometry &geometry, SourceVector x,
                  Session &session) {
  const double *const *t1 = geometry.tangent1;
  const double *const *t2 = geometry.tangent2;
  for (std::size_t j = 0; j < geometry.count; ++j) {
    const Complex x1 = x.component1[j];
    const Complex x2 = x.component2[j];
    session.sourceX[j] = Complex(t1[0][j] * x1.real() + t2[0][j] * x2.real(),
                                 t1[0][j] * x1.imag() + t2[0][j] * x2.imag());
    session.sourceY[j] = Complex(t1[1][j] * x1.real() + t2[1][j] * x2.real(),
                                 t1[1][j] * x1.imag() + t2[1][j] * x2.imag());
  }
}

} // namespace

bool cglsShouldStop(int i, double eps, double previousEps) {
  if (std::isnan(eps))
    return true;
  if (eps <= kResidualTarget)
    return true;
  if (i >= 2 && (previousEps - eps) <= kStagnationLimit)
    return true;
  return i + 1 == kMaximumIterations;
}

int reconstructSources(FieldOperator &fieldOperator,
                       const OperatorGeometry &geometry, FieldVector b,
                       const CglsVectors &v, Session &session) {
  const std::size_t n = geometry.count;

  setZero(v.x, n);
  copyArray(v.r.x, b.x, n);
  copyArray(v.r.y, b.y, n);
  setZero(v.p, n);
  fieldOperator.applyAdjoint(b, v.p);

  const double measuredSquaredSum = componentSquaredSum(b, n);
  double previousEps = 0.0;
  for (int i = 0;; ++i) {
    setZero(v.s, n);
    setZero(v.q, n);
    fieldOperator.applyForwardAndAdjoint(v.p, v.r, v.q, v.s);
    const double delta = squaredNorm(v.q, n);
    const double gamma = squaredNorm(v.s, n);
    if (gamma == 0.0) {
      writeSources(geometry, v.x, session);
      return i;
    }
    const double alpha = gamma / delta;

    addScaled(v.x.component1, alpha, v.p.component1, n);
    addScaled(v.x.component2, alpha, v.p.component2, n);
    copyArray(v.rOld.x, v.r.x, n);
    copyArray(v.rOld.y, v.r.y, n);
    subtractScaled(v.r.x, alpha, v.q.x, n);
    subtractScaled(v.r.y, alpha, v.q.y, n);

    const SourceVector sNew = v.s;
    setZero(sNew, n);
    setZero(v.sOld, n);
    fieldOperator.applyAdjointPair(v.r, v.rOld, sNew, v.sOld);
    const double oldNorm = squaredNorm(v.sOld, n);
    const double newNorm = squaredNorm(sNew, n);
    const double beta = newNorm / oldNorm;
    scaleAndAdd(v.p.component1, beta, sNew.component1, n);
    scaleAndAdd(v.p.component2, beta, sNew.component2, n);

    const double eps =
        100.0 * std::sqrt(componentSquaredSum(v.r, n) / measuredSquaredSum);
    writeSources(geometry, v.x, session);
    if (cglsShouldStop(i, eps, previousEps))
      return i + 1;
    previousEps = eps;
  }
}

} // namespace srm
} // namespace tavrel
