// The reconstruction of the equivalent sources by the shared CGLS solver
// (kernels/cgls.h) with this library's stopping rule, and the projection of
// the solution into the session.
#ifndef TAVREL_SRM_SOURCE_RECONSTRUCTION_H
#define TAVREL_SRM_SOURCE_RECONSTRUCTION_H

#include "kernels/cgls.h"
#include "kernels/field_operator.h"
#include "maps/session.h"

#include <cstddef>

namespace tavrel {
namespace srm {

using tavrel::CglsVectors;

// The library's rule: eps <= 0.1 percent; or, from i = 2 on, a fall of at
// most 0.01 percentage points (growth included); or the 10000th iteration;
// or a residual that is not a number, which no further iteration can
// repair. Whether the run ends after iteration i (counted from 0) with
// relative residual eps (percent) and the previous iteration's previousEps.
CglsOptions reconstructionOptions();
bool cglsShouldStop(int i, double eps, double previousEps);

// Runs the reconstruction of count cells for the measured field b (never
// changed) and writes the final sources into the session's sourceX and
// sourceY, projected on x and y through the cells' tangents x and y. Stops
// early without an update when |A^H r|^2 is exactly zero (the current
// sources already solve the problem, as for an all-zero field). Returns the
// number of source updates made. threads: the most threads of the solver's
// vector passes (the results do not depend on it).
int reconstructSources(FieldOperator &fieldOperator, FieldVector b, std::size_t count,
                       const CglsVectors &vectors, Session &session, int threads = 1);

} // namespace srm
} // namespace tavrel

#endif
