#include "propagation.h"

#include "tavrel_field.h"

namespace tavrel {
namespace field {

std::int32_t propagate(const tavrelFieldTransformRecord &, double, double,
                       Complex *, Complex *, Complex *) {
  // The shared FFT comes next.
  return TAVREL_FIELD_ERROR_INTERNAL;
}

} // namespace field
} // namespace tavrel
