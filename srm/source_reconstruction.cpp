#include "srm/source_reconstruction.h"

#include "srm/srm_constants.h"

namespace tavrel {
namespace srm {
namespace {

// The session keeps the sources as x and y components, each the tangent
// projection of the two cell amplitudes; the tangents of every cell are x
// and y. The products with the zero components stay: they carry a source
// that is not a number into both components, and turn -0 into +0.
void writeSources(SourceVector x, std::size_t count, Session &session) {
  constexpr double kOne = 1.0, kZero = 0.0;
  for (std::size_t j = 0; j < count; ++j) {
    const Complex x1 = x.component1[j];
    const Complex x2 = x.component2[j];
    session.sourceX[j] =
        Complex(kOne * x1.real() + kZero * x2.real(), kOne * x1.imag() + kZero * x2.imag());
    session.sourceY[j] =
        Complex(kZero * x1.real() + kOne * x2.real(), kZero * x1.imag() + kOne * x2.imag());
  }
}

} // namespace

CglsOptions reconstructionOptions() {
  CglsOptions options;
  options.maximumIterations = kMaximumIterations;
  options.residualTarget = kResidualTarget;
  options.stagnationLimit = kStagnationLimit;
  return options;
}

bool cglsShouldStop(int i, double eps, double previousEps) {
  CglsStop stop;
  return tavrel::cglsShouldStop(i, eps, previousEps, reconstructionOptions(), &stop);
}

int reconstructSources(FieldOperator &fieldOperator, FieldVector b, std::size_t count,
                       const CglsVectors &vectors, Session &session, int threads) {
  CglsOptions options = reconstructionOptions();
  options.threads = threads;
  const CglsResult result = solveCgls(fieldOperator, b, count, count, vectors, options);
  writeSources(vectors.x, count, session);
  return result.iterations;
}

} // namespace srm
} // namespace tavrel
