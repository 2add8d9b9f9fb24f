// CGLS: conjugate gradients on the normal equations of min |A x - b|^2,
// from zero sources and without regularisation; the iteration count and the
// stopping rule alone limit the solution. One implementation for every
// library, on any FieldOperator.
//
// Iteration i (from 0), with s = A^H r kept from the previous iteration:
//   q = A p; alpha = |s|^2 / |q|^2; x += alpha p; r -= alpha q;
//   s' = A^H r; beta = |s'|^2 / |s|^2; p = beta p + s'; s = s',
// so that every iteration costs one forward and one adjoint product. Each
// vector is cut into 64 contiguous parts fixed by its length; a norm is the
// sum in part order of one running sum per part in index order, component 1
// before component 2 at every index. The relative residual is
// 100 sqrt(|r_x|^2 + |r_y|^2) / sqrt(|b_x|^2 + |b_y|^2) percent, each
// component summed on its own in the same parts. The vector passes are
// fused (x, r and the residual norm in one; p and the clearing of q in
// another) and run on up to `threads` threads, the parts handed out whole:
// the results do not depend on the thread count.
#ifndef TAVREL_CGLS_H
#define TAVREL_CGLS_H

#include "kernels/field_operator.h"

#include <cstddef>

namespace tavrel {

// The five work vectors of the solver; sources have sourceCount entries
// per component, fields fieldCount. The caller allocates them (they need not
// be initialised) and keeps them until the solver returns.
struct CglsVectors {
  SourceVector x; // current sources: the solution
  SourceVector p; // search direction
  SourceVector s; // A^H r
  FieldVector r;  // residual b - A x, by recurrence
  FieldVector q;  // A p
};

enum class CglsStop {
  kConverged,       // relative residual at or below the target
  kStagnated,       // it fell by no more than the stagnation limit
  kIterationCap,    // the largest number of iterations ran
  kNotANumber,      // the residual is not a number; no iteration can repair it
  kZeroGradient,    // |A^H r|^2 is exactly zero: x already solves the problem
  kStoppedByCaller, // the caller's stopTest said so
};

// A message for a stop reason ("converged", ...), never null.
const char *cglsStopName(CglsStop stop);

struct CglsOptions {
  // At least 1. The defaults are the rule of the source-reconstruction
  // library.
  int maximumIterations = 10000;
  double residualTarget = 0.1; // percent
  // From the third iteration (i >= 2) on, a fall of at most this many
  // percentage points (growth included) stops the run; negative: never.
  double stagnationLimit = 0.01;
  // If not null, receives the relative residual (percent) of every
  // iteration: room for maximumIterations values.
  double *residualHistory = nullptr;
  // If not null, called after every iteration on the calling thread with
  // its index, its relative residual (percent) and the current sources;
  // it must not change the vectors.
  void (*progress)(void *context, int iteration, double residual, SourceVector x) = nullptr;
  void *progressContext = nullptr;
  // If not null, asked after every iteration (after progress) whose
  // residual met neither the target nor the stagnation test, before the
  // iteration cap: true ends the run with kStoppedByCaller. Calling
  // thread; it must not change the vectors.
  bool (*stopTest)(void *context, int iteration, double residual) = nullptr;
  void *stopContext = nullptr;
  // Thread count of the solver's own vector passes (num_threads clauses;
  // the calling thread alone for short vectors, none started for 1). The operator's
  // passes use threads of their own choosing. The results do not depend on
  // it.
  int threads = 1;
};

struct CglsResult {
  int iterations = 0; // source updates made
  CglsStop stop = CglsStop::kZeroGradient;
  double residual = 100.0; // percent, after the last update (100 before any)
};

// Whether the run ends after iteration i with relative residual eps and
// the previous iteration's previousEps, and why: NaN first, then the
// target, then stagnation (i >= 2), then the caller's stopTest, then the
// cap (i + 1 == maximum).
// Returns false and leaves *stop alone to go on.
bool cglsShouldStop(int i, double eps, double previousEps, const CglsOptions &options,
                    CglsStop *stop);

// Solves for the measured field b (never changed); the sources end in
// vectors.x. Stops early, before an update, when |A^H r|^2 is exactly zero
// (as for an all-zero field).
CglsResult solveCgls(FieldOperator &fieldOperator, FieldVector b, std::size_t sourceCount,
                     std::size_t fieldCount, const CglsVectors &vectors,
                     const CglsOptions &options);

} // namespace tavrel

#endif
