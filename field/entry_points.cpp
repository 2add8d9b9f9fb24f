// Provisional entry points: the interface of tavrel_field.h builds and
// links; the computations follow.
#include "tavrel_field.h"

#include <new>

struct tavrelFieldTransformRecord {
  int32_t method;
};

extern "C" {

TAVREL_FIELD_API int32_t tavrelFieldCreate(int32_t method,
                                           tavrelFieldTransform *transform) {
  if (transform == nullptr)
    return TAVREL_FIELD_ERROR_NULL_ARGUMENT;
  *transform = nullptr;
  if (method != TAVREL_FIELD_PLANE_WAVE &&
      method != TAVREL_FIELD_SOURCE_RECONSTRUCTION)
    return TAVREL_FIELD_ERROR_METHOD;
  tavrelFieldTransformRecord *t = new (std::nothrow) tavrelFieldTransformRecord{method};
  if (t == nullptr)
    return TAVREL_FIELD_ERROR_ALLOCATION;
  *transform = t;
  return TAVREL_FIELD_SUCCESS;
}

TAVREL_FIELD_API int32_t tavrelFieldDestroy(tavrelFieldTransform transform) {
  delete transform;
  return TAVREL_FIELD_SUCCESS;
}

TAVREL_FIELD_API int32_t tavrelFieldSetOption(tavrelFieldTransform, int32_t, double) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldGetOption(tavrelFieldTransform, int32_t, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldSetGrid(tavrelFieldTransform, int64_t, int64_t,
                                            double, double, double, double, double) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldSetNearField(tavrelFieldTransform, double,
                                                 const double *, const double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldExecute(tavrelFieldTransform) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldFarField(tavrelFieldTransform, int64_t,
                                             const double *, const double *,
                                             double *, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldFarFieldThetaPhi(tavrelFieldTransform, int64_t,
                                                     double, double, int64_t, double,
                                                     double, double *, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldFarFieldUV(tavrelFieldTransform, int64_t, double,
                                               double, int64_t, double, double,
                                               double *, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldFarFieldAzEl(tavrelFieldTransform, int64_t, double,
                                                 double, int64_t, double, double,
                                                 double *, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldRadiatedPower(tavrelFieldTransform, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldSectorPower(int32_t, int64_t, double, double,
                                                int64_t, double, const double *,
                                                const double *, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldDirectivity(double, int64_t, const double *,
                                                const double *, double *, double *,
                                                double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldPropagate(tavrelFieldTransform, double, double,
                                              double *, double *, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldSources(tavrelFieldTransform, double *, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldIterationCount(tavrelFieldTransform, int64_t *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}
TAVREL_FIELD_API int32_t tavrelFieldResiduals(tavrelFieldTransform, int64_t, double *) {
  return TAVREL_FIELD_ERROR_INTERNAL;
}

} // extern "C"
