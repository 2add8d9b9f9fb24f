// The CGLS reconstruction of the equivalent sources: conjugate gradients on
// the normal equations of min |A x - b|^2, from zero sources, without
// regularisation. The iteration count and the stopping rule alone limit the
// solution.
#ifndef TAVREL_SRM_SOURCE_RECONSTRUCTION_H
#define TAVREL_SRM_SOURCE_RECONSTRUCTION_H

#include "field_operator.h"
#include "session.h"

namespace tavrel {
namespace srm {

// The fourteen work arrays of the solver, N complex values each. The arrays
// of s serve again for s_new once s has been reduced to its norm.
struct CglsVectors {
  SourceVector x;    // current sources
  FieldVector r;     // residual b - A x, by recurrence
  FieldVector rOld;  // residual before the last update
  SourceVector p;    // search direction
  FieldVector q;     // A p
  SourceVector s;    // A^H r
  SourceVector sOld; // A^H r_old
};

// Whether the run ends after iteration i (counted from 0) with relative
// residual eps (percent) and the previous iteration's previousEps:
// eps <= 0.1; or, from i = 2 on, a fall of at most 0.01 percentage points
// (growth included); or the 10000th iteration; or a residual that is not a
// number, which no further iteration can repair.
bool cglsShouldStop(int i, double eps, double previousEps);

// Runs the reconstruction for the measured field b (never changed) and
// writes the current sources into the session's sourceX and sourceY after
// every iteration, projected on x and y through the cell tangents of the
// geometry. Stops early without an update when |A^H r|^2 is exactly zero
// (the current sources already solve the problem, as for an all-zero field),
// after writing the current sources. Returns the number of source updates
// made.
int reconstructSources(FieldOperator &fieldOperator,
                       const OperatorGeometry &geometry, FieldVector b,
                       const CglsVectors &vectors, Session &session);

} // namespace srm
} // namespace tavrel

#endif
