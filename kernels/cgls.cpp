#include "kernels/cgls.h"

#include "common/thread_budget.h"

#include <cmath>

namespace tavrel {
namespace {

double squaredMagnitude(Complex a) { return a.real() * a.real() + a.imag() * a.imag(); }

// Every vector is cut into kParts contiguous parts, fixed by its length
// alone; a norm is the sum, in part order, of one running sum per part in
// index order. The parts go to the threads whole, so the bits of every
// norm, and of everything after it, are the same for any thread count.
constexpr int kParts = 64;
// Entries up to which the passes run on the calling thread: a pass over
// that many entries costs about what a fork and join cost
// (docs/kernel_notes.md). Longer vectors use the solver's whole thread count, the team of the
// operator's passes on the grids that have them (a team of another size in
// between makes the OpenMP runtime end and create threads every
// iteration).
constexpr std::size_t kEntriesPerThread = 2048;

struct Part {
  std::size_t begin, end;
};

Part partOf(int part, std::size_t count) {
  const std::size_t share = count / kParts, extra = count % kParts;
  const std::size_t p = static_cast<std::size_t>(part);
  const std::size_t begin = p * share + (p < extra ? p : extra);
  return Part{begin, begin + share + (p < extra ? 1 : 0)};
}

// Part sums of one pass: per part, one or two running sums.
struct PartSums {
  double first[kParts];
  double second[kParts];
  double total(const double *sums) const {
    double sum = 0.0;
    for (int part = 0; part < kParts; ++part)
      sum += sums[part];
    return sum;
  }
};

// |a|^2 + |b|^2 over one part: one running sum in index order, component 1
// before component 2 at every index.
double squaredNorm(const Complex *first, const Complex *second, Part range) {
  double sum = 0.0;
  for (std::size_t j = range.begin; j < range.end; ++j) {
    sum += squaredMagnitude(first[j]);
    sum += squaredMagnitude(second[j]);
  }
  return sum;
}

// The solver's vector passes, each a loop over the parts on the solver's
// threads.
class VectorPasses {
public:
  VectorPasses(const CglsVectors &v, std::size_t sourceCount, std::size_t fieldCount, int threads)
      : v_(v), n_(sourceCount), m_(fieldCount) {
    const std::size_t larger = n_ > m_ ? n_ : m_;
    threads_ =
        teamForWork(static_cast<double>(larger), static_cast<double>(kEntriesPerThread), threads);
  }

  // x = 0, r = b, s = 0, q = 0; returns |b_x|^2 + |b_y|^2, the two
  // components summed on their own and then added.
  double start(FieldVector b) {
    run([&](int part) {
      const Part sources = partOf(part, n_), fields = partOf(part, m_);
      double sumX = 0.0, sumY = 0.0;
      for (std::size_t j = sources.begin; j < sources.end; ++j) {
        v_.x.component1[j] = v_.x.component2[j] = Complex(0.0, 0.0);
        v_.s.component1[j] = v_.s.component2[j] = Complex(0.0, 0.0);
      }
      for (std::size_t j = fields.begin; j < fields.end; ++j) {
        v_.r.x[j] = b.x[j];
        v_.r.y[j] = b.y[j];
        v_.q.x[j] = v_.q.y[j] = Complex(0.0, 0.0);
        sumX += squaredMagnitude(b.x[j]);
      }
      for (std::size_t j = fields.begin; j < fields.end; ++j)
        sumY += squaredMagnitude(b.y[j]);
      sums_.first[part] = sumX;
      sums_.second[part] = sumY;
    });
    return sums_.total(sums_.first) + sums_.total(sums_.second);
  }

  // p = s; returns |s|^2.
  double startDirection() {
    run([&](int part) {
      const Part sources = partOf(part, n_);
      for (std::size_t j = sources.begin; j < sources.end; ++j) {
        v_.p.component1[j] = v_.s.component1[j];
        v_.p.component2[j] = v_.s.component2[j];
      }
      sums_.first[part] = squaredNorm(v_.s.component1, v_.s.component2, sources);
    });
    return sums_.total(sums_.first);
  }

  // delta = |q|^2, then with alpha = gamma / delta: x += alpha p,
  // r -= alpha q, s = 0, part by part, in one parallel region. Returns
  // |r_x|^2 + |r_y|^2 of the new residual, each component summed on its
  // own.
  double update(double gamma) {
    auto alphaOf = [&] { return gamma / sums_.total(sums_.first); };
    runTwo([&](int part) { sums_.first[part] = squaredNorm(v_.q.x, v_.q.y, partOf(part, m_)); },
           alphaOf,
           [&](int part, double alpha) {
             const Part sources = partOf(part, n_), fields = partOf(part, m_);
             for (std::size_t j = sources.begin; j < sources.end; ++j) {
               const Complex p1 = v_.p.component1[j], p2 = v_.p.component2[j];
               const Complex x1 = v_.x.component1[j], x2 = v_.x.component2[j];
               v_.x.component1[j] =
                   Complex(alpha * p1.real() + x1.real(), alpha * p1.imag() + x1.imag());
               v_.x.component2[j] =
                   Complex(alpha * p2.real() + x2.real(), alpha * p2.imag() + x2.imag());
               v_.s.component1[j] = v_.s.component2[j] = Complex(0.0, 0.0);
             }
             double sumX = 0.0, sumY = 0.0;
             for (std::size_t j = fields.begin; j < fields.end; ++j) {
               const Complex q = v_.q.x[j], r = v_.r.x[j];
               const Complex updated(r.real() - alpha * q.real(), r.imag() - alpha * q.imag());
               v_.r.x[j] = updated;
               sumX += squaredMagnitude(updated);
             }
             for (std::size_t j = fields.begin; j < fields.end; ++j) {
               const Complex q = v_.q.y[j], r = v_.r.y[j];
               const Complex updated(r.real() - alpha * q.real(), r.imag() - alpha * q.imag());
               v_.r.y[j] = updated;
               sumY += squaredMagnitude(updated);
             }
             residual_.first[part] = sumX;
             residual_.second[part] = sumY;
           });
    return residual_.total(residual_.first) + residual_.total(residual_.second);
  }

  // |s|^2, then with beta = |s|^2 / gamma: p = beta p + s and q = 0, part
  // by part, in one parallel region. Returns |s|^2.
  double turn(double gamma) {
    auto betaOf = [&] { return sums_.total(sums_.first) / gamma; };
    runTwo(
        [&](int part) {
          sums_.first[part] = squaredNorm(v_.s.component1, v_.s.component2, partOf(part, n_));
        },
        betaOf,
        [&](int part, double beta) {
          const Part sources = partOf(part, n_), fields = partOf(part, m_);
          for (std::size_t j = sources.begin; j < sources.end; ++j) {
            const Complex p1 = v_.p.component1[j], p2 = v_.p.component2[j];
            const Complex s1 = v_.s.component1[j], s2 = v_.s.component2[j];
            v_.p.component1[j] =
                Complex(beta * p1.real() + s1.real(), beta * p1.imag() + s1.imag());
            v_.p.component2[j] =
                Complex(beta * p2.real() + s2.real(), beta * p2.imag() + s2.imag());
          }
          for (std::size_t j = fields.begin; j < fields.end; ++j)
            v_.q.x[j] = v_.q.y[j] = Complex(0.0, 0.0);
        });
    return sums_.total(sums_.first);
  }

private:
  template <class Pass> void run(Pass pass) {
#pragma omp parallel for num_threads(threads_) schedule(static) if (threads_ > 1)
    for (int part = 0; part < kParts; ++part)
      pass(part);
  }
  // first over all parts, then on every thread the scalar that `between`
  // forms from their sums (the same bits on each), then second over all
  // parts with it: one parallel region.
  template <class First, class Between, class Second>
  void runTwo(First first, Between between, Second second) {
#pragma omp parallel num_threads(threads_) if (threads_ > 1)
    {
#pragma omp for schedule(static)
      for (int part = 0; part < kParts; ++part)
        first(part);
      const double scalar = between();
#pragma omp for schedule(static)
      for (int part = 0; part < kParts; ++part)
        second(part, scalar);
    }
  }

  const CglsVectors &v_;
  std::size_t n_, m_;
  int threads_ = 1;
  PartSums sums_;
  PartSums residual_;
};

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

bool cglsShouldStop(int i, double eps, double previousEps, const CglsOptions &options,
                    CglsStop *stop) {
  if (std::isnan(eps)) {
    *stop = CglsStop::kNotANumber;
    return true;
  }
  if (eps <= options.residualTarget) {
    *stop = CglsStop::kConverged;
    return true;
  }
  if (i >= 2 && (previousEps - eps) <= options.stagnationLimit) {
    *stop = CglsStop::kStagnated;
    return true;
  }
  if (options.stopTest != nullptr && options.stopTest(options.stopContext, i, eps)) {
    *stop = CglsStop::kStoppedByCaller;
    return true;
  }
  if (i + 1 >= options.maximumIterations) {
    *stop = CglsStop::kIterationCap;
    return true;
  }
  return false;
}

CglsResult solveCgls(FieldOperator &fieldOperator, FieldVector b, std::size_t sourceCount,
                     std::size_t fieldCount, const CglsVectors &v, const CglsOptions &options) {
  CglsResult result;
  VectorPasses passes(v, sourceCount, fieldCount, options.threads);

  const double measuredSquaredSum = passes.start(b);
  fieldOperator.applyAdjoint(b, v.s);
  double gamma = passes.startDirection();

  double previousEps = 0.0;
  for (int i = 0;; ++i) {
    if (gamma == 0.0) {
      result.stop = CglsStop::kZeroGradient;
      return result;
    }
    // q is zero here: set by start, then by every turn.
    fieldOperator.applyForward(v.p, v.q);
    const double residualSquaredSum = passes.update(gamma);

    fieldOperator.applyAdjoint(v.r, v.s);
    gamma = passes.turn(gamma);

    const double eps = 100.0 * std::sqrt(residualSquaredSum / measuredSquaredSum);
    result.iterations = i + 1;
    result.residual = eps;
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
