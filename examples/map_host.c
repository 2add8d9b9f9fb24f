/*
 * A host of the map interface (tavrel.h): one session through its whole
 * life on a small synthetic scan. Built twice, linked to libtavrel_pw
 * (map_host) and to libtavrel_srm (map_host_srm): both libraries export the
 * same seven calls, so one source serves either.
 *
 * The scan: 31 x 31 samples 15 mm apart (half a wavelength at 10 GHz),
 * 90 mm in front of a 4 x 4 array of x-directed dipoles; only the x
 * component is measured, so component 2 is zero and its sign convention
 * (-Ey for libtavrel_pw, +Ey for libtavrel_srm) does not matter here.
 *
 * Every call's status is checked; the program exits 1 on the first failure.
 */
#include "tavrel.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define PI 3.14159265358979323846

enum { COUNT_X = 31, COUNT_Y = 31, SAMPLES = COUNT_X * COUNT_Y };
enum { THETA_COUNT = 81, PHI_COUNT = 91, DIRECTIONS = THETA_COUNT * PHI_COUNT };
enum { CUT_POINTS = 161 };

static const float frequency = 10e9f; /* Hz */
static const float step = 15.0f;      /* mm */
static const float distance = 90.0f;  /* mm */

/* The outputs of one map or cut: every array the calls fill. */
typedef struct {
  float *directivity, *directivity1, *directivity2, *circularPlus, *circularMinus, *axialRatio,
      *tiltAngle;
  uint8_t *rotationSense;
} Pattern;

static int allocatePattern(Pattern *p, size_t n) {
  p->directivity = malloc(n * sizeof(float));
  p->directivity1 = malloc(n * sizeof(float));
  p->directivity2 = malloc(n * sizeof(float));
  p->circularPlus = malloc(n * sizeof(float));
  p->circularMinus = malloc(n * sizeof(float));
  p->axialRatio = malloc(n * sizeof(float));
  p->tiltAngle = malloc(n * sizeof(float));
  p->rotationSense = malloc(n);
  return p->directivity && p->directivity1 && p->directivity2 && p->circularPlus &&
         p->circularMinus && p->axialRatio && p->tiltAngle && p->rotationSense;
}

static void releasePattern(Pattern *p) {
  free(p->directivity);
  free(p->directivity1);
  free(p->directivity2);
  free(p->circularPlus);
  free(p->circularMinus);
  free(p->axialRatio);
  free(p->tiltAngle);
  free(p->rotationSense);
}

static int failed(int32_t status, const char *call) {
  if (status != 0) {
    fprintf(stderr, "map_host: %s returned %d\n", call, (int)status);
    return 1;
  }
  return 0;
}

/* The x component of a 4 x 4 array of x-directed dipoles half a wavelength
 * apart in the plane z = 0, all in phase, with every near-zone term:
 * E ~ exp(-j k R) / R [(p - n (n.p)) + (3 n (n.p) - p)(1 / (kR)^2 + j / (kR))]
 * (time exp(+j omega t)), as amplitude and phase. */
static void synthesiseScan(float *amplitude1, float *phase1, float *amplitude2, float *phase2) {
  const double k = 2.0 * PI * frequency / 3e11; /* 1/mm */
  const double spacing = 0.5 * 3e11 / frequency;
  int ix, iy, jx, jy;
  for (iy = 0; iy < COUNT_Y; ++iy)
    for (ix = 0; ix < COUNT_X; ++ix) {
      double re = 0.0, im = 0.0;
      const int i = iy * COUNT_X + ix;
      for (jy = 0; jy < 4; ++jy)
        for (jx = 0; jx < 4; ++jx) {
          const double x = (ix - 0.5 * (COUNT_X - 1)) * step - (jx - 1.5) * spacing;
          const double y = (iy - 0.5 * (COUNT_Y - 1)) * step - (jy - 1.5) * spacing;
          const double r = sqrt(x * x + y * y + distance * distance);
          const double nx2 = x * x / (r * r), kr = k * r;
          /* (a + j b) exp(-j k r) / r */
          const double a = (1.0 - nx2) + (3.0 * nx2 - 1.0) / (kr * kr);
          const double b = (3.0 * nx2 - 1.0) / kr;
          re += (a * cos(kr) + b * sin(kr)) / r;
          im += (b * cos(kr) - a * sin(kr)) / r;
        }
      amplitude1[i] = (float)sqrt(re * re + im * im);
      phase1[i] = (float)atan2(im, re);
      amplitude2[i] = 0.0f;
      phase2[i] = 0.0f;
    }
}

int main(void) {
  static float amplitude1[SAMPLES], phase1[SAMPLES], amplitude2[SAMPLES], phase2[SAMPLES];
  static float thetaAngles[THETA_COUNT], phiAngles[PHI_COUNT], cutTheta[CUT_POINTS];
  Pattern map = {0}, cut = {0};
  SessionHandle session = 0;
  float radiatedPower = 0.0f, inputPower;
  float gain, realizedGain, eirp, totalEfficiency, radiationEfficiency;
  int peak = 0, i, status = 1;

  if (!allocatePattern(&map, DIRECTIONS) || !allocatePattern(&cut, CUT_POINTS)) {
    fprintf(stderr, "map_host: out of memory\n");
    releasePattern(&map);
    releasePattern(&cut);
    return 1;
  }
  /* rotationSense is written only where the ellipse has a sense: a value
   * of our own marks the directions where it has none. */
  for (i = 0; i < DIRECTIONS; ++i)
    map.rotationSense[i] = 255;
  for (i = 0; i < CUT_POINTS; ++i)
    cut.rotationSense[i] = 255;
  synthesiseScan(amplitude1, phase1, amplitude2, phase2);

  if (failed(tavrelOpen(&session), "tavrelOpen"))
    goto done;
  if (failed(tavrelSetSessionInfo(session, COUNT_X, COUNT_Y, step, step, distance),
             "tavrelSetSessionInfo"))
    goto close;
  if (failed(tavrelSetNearField(session, amplitude1, phase1, amplitude2, phase2, frequency),
             "tavrelSetNearField"))
    goto close;

  /* The map: theta -80..80 degrees, phi 0..180 degrees, phi fastest. */
  if (failed(tavrelGetFarField(session, THETA_COUNT, PHI_COUNT, map.directivity, map.directivity1,
                               map.directivity2, map.circularPlus, map.circularMinus,
                               map.axialRatio, map.tiltAngle, map.rotationSense, thetaAngles,
                               phiAngles, &radiatedPower),
             "tavrelGetFarField"))
    goto close;
  for (i = 1; i < DIRECTIONS; ++i)
    if (map.directivity[i] > map.directivity[peak])
      peak = i;
  printf("map: %d x %d directions, radiated power %.2f dBm, peak %.2f dBi at "
         "theta %.1f deg, phi %.1f deg\n",
         THETA_COUNT, PHI_COUNT, radiatedPower, map.directivity[peak],
         thetaAngles[peak / PHI_COUNT] * 180.0 / PI, phiAngles[peak % PHI_COUNT] * 180.0 / PI);

  /* An input power 0.5 dB above the radiated power: a radiation
   * efficiency of 0.89. */
  inputPower = radiatedPower + 0.5f;

  /* The cut at phi = 0 (the E-plane of the dipoles), gains for that input
   * power. libtavrel_srm radiates the sources of the map above. */
  if (failed(tavrelGetFarFieldLinearPolarizationBiSection(
                 session, CUT_POINTS, 0.0f, inputPower, cut.directivity, cut.directivity1,
                 cut.directivity2, cut.circularPlus, cut.circularMinus, cut.axialRatio,
                 cut.tiltAngle, cut.rotationSense, cutTheta),
             "tavrelGetFarFieldLinearPolarizationBiSection"))
    goto close;
  printf("cut at phi 0, %.2f dBm in: gain %.2f dBi at theta %.1f deg, "
         "%.2f dBi at %.1f deg\n",
         inputPower, cut.directivity[CUT_POINTS / 2], cutTheta[CUT_POINTS / 2] * 180.0 / PI,
         cut.directivity[CUT_POINTS - 1], cutTheta[CUT_POINTS - 1] * 180.0 / PI);

  /* Figures for that input power and a reflection of -20 dB (20 log10
   * |Gamma| for libtavrel_pw; libtavrel_srm reads it as 10 log10 |Gamma|,
   * see tavrel.h). */
  if (failed(tavrelGetFarFieldParameters(session, THETA_COUNT, PHI_COUNT, inputPower, -20.0f,
                                         radiatedPower, map.directivity, &gain, &realizedGain,
                                         &eirp, &totalEfficiency, &radiationEfficiency),
             "tavrelGetFarFieldParameters"))
    goto close;
  printf("parameters: gain %.2f dBi, realized gain %.2f dBi, EIRP %.2f dBm, "
         "efficiencies %.3f total, %.3f radiation\n",
         gain, realizedGain, eirp, totalEfficiency, radiationEfficiency);

  if (!isfinite(map.directivity[peak]) || !isfinite(radiatedPower) || !isfinite(gain)) {
    fprintf(stderr, "map_host: results are not finite\n");
    goto close;
  }
  status = 0;

close:
  if (failed(tavrelClose(session), "tavrelClose"))
    status = 1;
done:
  releasePattern(&map);
  releasePattern(&cut);
  return status;
}
