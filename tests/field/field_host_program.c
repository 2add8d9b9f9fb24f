/* A plain C host of libtavrel_field: compiles the public header as C99,
 * links the shared library, and drives one transform of each method on the
 * field of one x-directed dipole. Exits non-zero on any failure. */
#include "tavrel_field.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define COUNT 16

static int check(int32_t status, const char *call) {
  if (status != TAVREL_FIELD_SUCCESS) {
    fprintf(stderr, "%s: %s\n", call, tavrelFieldStatusMessage(status));
    return 1;
  }
  return 0;
}

static int run(int32_t method) {
  const double step = 0.015, distance = 0.05, k = 2.0 * 3.141592653589793 * 10e9 / 3e8;
  double ex[2 * COUNT * COUNT], ey[2 * COUNT * COUNT];
  double eTheta[2 * 3], ePhi[2 * 3], theta[3] = {0.0, 0.3, 0.6}, phi[3] = {0.0, 0.0, 1.0};
  double watts = 0.0;
  tavrelFieldTransform t = NULL;
  int failed = 0, ix, iy;
  /* The transverse field of a dipole along x at the origin, far-zone part. */
  for (iy = 0; iy < COUNT; ++iy)
    for (ix = 0; ix < COUNT; ++ix) {
      const double x = (ix - 7.5) * step, y = (iy - 7.5) * step;
      const double r = sqrt(x * x + y * y + distance * distance);
      const double weight = (1.0 - x * x / (r * r)) / r;
      const int j = 2 * (iy * COUNT + ix);
      ex[j] = weight * cos(-k * r);
      ex[j + 1] = weight * sin(-k * r);
      ey[j] = ey[j + 1] = 0.0;
    }
  failed |= check(tavrelFieldCreate(method, &t), "tavrelFieldCreate");
  failed |=
      check(tavrelFieldSetGrid(t, COUNT, COUNT, -7.5 * step, -7.5 * step, step, step, distance),
            "tavrelFieldSetGrid");
  failed |= check(tavrelFieldSetNearField(t, 10e9, ex, ey), "tavrelFieldSetNearField");
  failed |= check(tavrelFieldExecute(t), "tavrelFieldExecute");
  failed |= check(tavrelFieldFarField(t, 3, theta, phi, eTheta, ePhi), "tavrelFieldFarField");
  failed |= check(tavrelFieldRadiatedPower(t, &watts), "tavrelFieldRadiatedPower");
  if (!(watts > 0.0) || !(fabs(eTheta[0]) + fabs(eTheta[1]) > 0.0)) {
    fprintf(stderr, "no field\n");
    failed = 1;
  }
  tavrelFieldDestroy(t);
  return failed;
}

int main(void) {
  if (tavrelFieldVersion() / 10000 != TAVREL_FIELD_VERSION_MAJOR) {
    fprintf(stderr, "library version %d, header %d\n", (int)tavrelFieldVersion(),
            TAVREL_FIELD_VERSION);
    return 1;
  }
  if (run(TAVREL_FIELD_PLANE_WAVE) || run(TAVREL_FIELD_SOURCE_RECONSTRUCTION))
    return 1;
  printf("tavrel_field %d: both methods ran\n", (int)tavrelFieldVersion());
  return 0;
}
