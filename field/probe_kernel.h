// The convolution kernel of a mounted probe for the source reconstruction:
// the exact output of each probe channel at a scan point for a unit x- or
// y-directed source s of a cell of the aperture plane (E = curl(s dA g),
// g = exp(-j k R) / (4 pi R), all near-zone terms; the magnetic dipole
// m = -s dA), by reciprocity V = Sum p . E(P + r) - m_probe . H(P + r)
// over the probe's elementary dipoles, mounted as probe_correction.h
// states. With the ideal probe (a unit x-dipole at the origin) channel x
// sees E_x and channel y E_y: the kernel of ConvolutionFieldOperator.
#ifndef TAVREL_FIELD_PROBE_KERNEL_H
#define TAVREL_FIELD_PROBE_KERNEL_H

#include "field/probe_correction.h"
#include "common/complex.h"

#include <cstddef>

namespace tavrel {
namespace field {

// A probe's elements turned into scan coordinates by the mounting of
// `channel` (positions relative to the scan point, moments in scan axes);
// `mounted` holds probe.count elements.
void mountProbe(const ProbeModel &probe, ProbeChannel channel, ProbeElement *mounted);

// What the kernel evaluator reads: the mounted elements of the two channels
// (the caller owns them), the wavenumber (rad/m), the scan plane's height
// above the cells (m) and the cell area (m^2).
struct ProbeKernelContext {
  const ProbeElement *mounted[2] = {nullptr, nullptr};
  std::size_t count[2] = {0, 0};
  double wavenumber = 0.0;
  double height = 0.0;
  double cellArea = 0.0;
};

// A KernelMatrixEvaluator (kernel_matrix_convolution.h) on a
// ProbeKernelContext: kernel[c][o] is channel c's output for a unit source
// component o of the cell at offset (dx, dy) (scan point minus cell).
void probeKernel(const void *context, double dx, double dy, Complex kernel[2][2]);

} // namespace field
} // namespace tavrel

#endif
