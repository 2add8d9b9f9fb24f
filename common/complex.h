// The complex type of every kernel and library: double precision throughout,
// whatever precision a caller's arrays have.
#ifndef TAVREL_COMPLEX_H
#define TAVREL_COMPLEX_H

#include <complex>

namespace tavrel {

using Complex = std::complex<double>;

} // namespace tavrel

#endif
