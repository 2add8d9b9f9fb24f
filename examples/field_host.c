/*
 * A host of the field library (tavrel_field.h): the exact near field of a
 * 4 x 4 array of x-directed dipoles, transformed by both methods into
 * complex far fields, a directivity map and its peak.
 *
 * Array: elements half a wavelength apart at 10 GHz in the aperture plane
 * z = 0, centred on the origin, all in phase. Scan: 31 x 31 samples 15 mm
 * apart, 90 mm (three wavelengths) in front. Lengths are metres, angles
 * radians, fields V/m; complex arrays are interleaved (re, im).
 *
 * Every status is checked; the program exits 1 on the first failure.
 */
#include "tavrel_field.h"

#include <complex.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define PI 3.14159265358979323846

enum { COUNT = 31, SAMPLES = COUNT * COUNT, ELEMENTS = 4 };
enum { THETA_COUNT = 81, PHI_COUNT = 91, DIRECTIONS = THETA_COUNT * PHI_COUNT };

static const double frequency = 10e9, step = 0.015, distance = 0.09;

static int failed(int32_t status, const char *call) {
  if (status != TAVREL_FIELD_SUCCESS) {
    fprintf(stderr, "field_host: %s: %s\n", call, tavrelFieldStatusMessage(status));
    return 1;
  }
  return 0;
}

/* Ex and Ey of the array at every scan sample: each element an
 * x-directed elementary dipole, all near-zone terms, time exp(+j omega t):
 * E ~ exp(-j k R) / R [(p - n (n.p)) + (3 n (n.p) - p)(1 / (kR)^2 + j / (kR))]. */
static void synthesiseScan(double *ex, double *ey) {
  const double k = 2.0 * PI * frequency / TAVREL_FIELD_SPEED_OF_LIGHT;
  const double spacing = 0.5 * TAVREL_FIELD_SPEED_OF_LIGHT / frequency;
  const double origin = -0.5 * (COUNT - 1) * step;
  int ix, iy, jx, jy;
  for (iy = 0; iy < COUNT; ++iy)
    for (ix = 0; ix < COUNT; ++ix) {
      double complex fx = 0.0, fy = 0.0;
      const int s = iy * COUNT + ix;
      for (jy = 0; jy < ELEMENTS; ++jy)
        for (jx = 0; jx < ELEMENTS; ++jx) {
          const double rx = origin + ix * step - (jx - 0.5 * (ELEMENTS - 1)) * spacing;
          const double ry = origin + iy * step - (jy - 0.5 * (ELEMENTS - 1)) * spacing;
          const double r = sqrt(rx * rx + ry * ry + distance * distance);
          const double nx = rx / r, ny = ry / r;
          const double complex near = 1.0 / (k * r * k * r) + I / (k * r);
          const double complex wave = cexp(-I * k * r) / r;
          fx += wave * ((1.0 - nx * nx) + (3.0 * nx * nx - 1.0) * near);
          fy += wave * (-ny * nx + 3.0 * ny * nx * near);
        }
      ex[2 * s] = creal(fx);
      ex[2 * s + 1] = cimag(fx);
      ey[2 * s] = creal(fy);
      ey[2 * s + 1] = cimag(fy);
    }
}

/* One transform by `method`: writes the peak directivity (dBi) over the
 * map into *peak. Returns 0 on success, 1 on any failure. */
static int transformScan(int32_t method, const double *ex, const double *ey, double *peak) {
  const double thetaStart = -80.0 * PI / 180.0, thetaStep = 2.0 * PI / 180.0;
  const double phiStep = 2.0 * PI / 180.0;
  const double theta[2] = {0.0, 15.0 * PI / 180.0}, phi[2] = {0.0, 90.0 * PI / 180.0};
  const char *name = method == TAVREL_FIELD_PLANE_WAVE ? "plane-wave" : "source reconstruction";
  double listTheta[4], listPhi[4];
  double *eTheta = malloc(2 * DIRECTIONS * sizeof(double));
  double *ePhi = malloc(2 * DIRECTIONS * sizeof(double));
  double *directivity = malloc(DIRECTIONS * sizeof(double));
  tavrelFieldTransform transform = NULL;
  double watts = 0.0;
  int result = 1, best = 0, i;

  if (eTheta == NULL || ePhi == NULL || directivity == NULL) {
    fprintf(stderr, "field_host: out of memory\n");
    goto done;
  }
  if (failed(tavrelFieldCreate(method, &transform), "tavrelFieldCreate") ||
      failed(tavrelFieldSetOption(transform, TAVREL_FIELD_OPTION_THREAD_COUNT, 2),
             "tavrelFieldSetOption") ||
      failed(tavrelFieldSetGrid(transform, COUNT, COUNT, -0.5 * (COUNT - 1) * step,
                                -0.5 * (COUNT - 1) * step, step, step, distance),
             "tavrelFieldSetGrid") ||
      failed(tavrelFieldSetNearField(transform, frequency, ex, ey), "tavrelFieldSetNearField") ||
      failed(tavrelFieldExecute(transform), "tavrelFieldExecute"))
    goto done;

  /* A theta-phi map (phi fastest) and its directivity against the power
   * through the scan plane. */
  if (failed(tavrelFieldFarFieldThetaPhi(transform, THETA_COUNT, thetaStart, thetaStep, PHI_COUNT,
                                         0.0, phiStep, eTheta, ePhi),
             "tavrelFieldFarFieldThetaPhi") ||
      failed(tavrelFieldRadiatedPower(transform, &watts), "tavrelFieldRadiatedPower") ||
      failed(tavrelFieldDirectivity(watts, DIRECTIONS, eTheta, ePhi, directivity, NULL, NULL),
             "tavrelFieldDirectivity"))
    goto done;
  for (i = 1; i < DIRECTIONS; ++i)
    if (directivity[i] > directivity[best])
      best = i;
  *peak = directivity[best];
  printf("%s: radiated power %.4g W, peak directivity %.2f dBi at theta %.0f deg, "
         "phi %.0f deg\n",
         name, watts, *peak, (thetaStart + (best / PHI_COUNT) * thetaStep) * 180.0 / PI,
         (best % PHI_COUNT) * phiStep * 180.0 / PI);

  /* The far field at a list of directions: broadside, and 15 degrees off
   * it in the E-plane (both sides) and the H-plane. */
  listTheta[0] = theta[0], listPhi[0] = phi[0];
  listTheta[1] = theta[1], listPhi[1] = phi[0];
  listTheta[2] = theta[1], listPhi[2] = phi[1];
  listTheta[3] = -theta[1], listPhi[3] = phi[0];
  if (failed(tavrelFieldFarField(transform, 4, listTheta, listPhi, eTheta, ePhi),
             "tavrelFieldFarField"))
    goto done;
  for (i = 0; i < 4; ++i)
    printf("  theta %5.1f deg, phi %4.1f deg: |E_theta| %.4g V, |E_phi| %.4g V\n",
           listTheta[i] * 180.0 / PI, listPhi[i] * 180.0 / PI,
           hypot(eTheta[2 * i], eTheta[2 * i + 1]), hypot(ePhi[2 * i], ePhi[2 * i + 1]));

  if (method == TAVREL_FIELD_SOURCE_RECONSTRUCTION) {
    int64_t iterations = 0;
    int32_t reason = 0;
    double residual = 0.0;
    if (failed(tavrelFieldIterationCount(transform, &iterations), "tavrelFieldIterationCount") ||
        failed(tavrelFieldStopReason(transform, &reason), "tavrelFieldStopReason"))
      goto done;
    /* The residual of the last iteration, that of the sources kept. */
    if (iterations > 0) {
      double *residuals = malloc((size_t)iterations * sizeof(double));
      if (residuals == NULL ||
          failed(tavrelFieldResiduals(transform, iterations, residuals), "tavrelFieldResiduals")) {
        free(residuals);
        goto done;
      }
      residual = residuals[iterations - 1];
      free(residuals);
    }
    printf("  %lld iterations, final residual %.3g %%, stop reason %d\n", (long long)iterations,
           residual, (int)reason);
  }
  result = isfinite(*peak) && watts > 0.0 ? 0 : 1;
  if (result)
    fprintf(stderr, "field_host: %s gave no finite peak\n", name);

done:
  tavrelFieldDestroy(transform); /* accepts NULL */
  free(eTheta);
  free(ePhi);
  free(directivity);
  return result;
}

int main(void) {
  double *ex = malloc(2 * SAMPLES * sizeof(double));
  double *ey = malloc(2 * SAMPLES * sizeof(double));
  double planeWave = 0.0, sources = 0.0;
  int result = 1;

  /* A library of another major version would mean other calls. */
  if (tavrelFieldVersion() / 10000 != TAVREL_FIELD_VERSION_MAJOR) {
    fprintf(stderr, "field_host: library version %d, header %d\n", (int)tavrelFieldVersion(),
            TAVREL_FIELD_VERSION);
    goto done;
  }
  if (ex == NULL || ey == NULL) {
    fprintf(stderr, "field_host: out of memory\n");
    goto done;
  }
  synthesiseScan(ex, ey);
  if (transformScan(TAVREL_FIELD_PLANE_WAVE, ex, ey, &planeWave) ||
      transformScan(TAVREL_FIELD_SOURCE_RECONSTRUCTION, ex, ey, &sources))
    goto done;
  /* Two methods on one well-sampled scan see the same beam. */
  if (fabs(planeWave - sources) > 0.5) {
    fprintf(stderr, "field_host: the methods' peaks differ by %.2f dB\n", planeWave - sources);
    goto done;
  }
  result = 0;
done:
  free(ex);
  free(ey);
  return result;
}
