#include "sheet_reconstruction.h"

#include "tavrel_field.h"

namespace tavrel {
namespace field {

std::int32_t reconstructSheet(const ScanGrid &, double, const Complex *,
                              const Complex *, const FieldOptions &, int,
                              ExecutionResults &) {
  // The shared regular-grid operator and CGLS come next.
  return TAVREL_FIELD_ERROR_INTERNAL;
}

} // namespace field
} // namespace tavrel
