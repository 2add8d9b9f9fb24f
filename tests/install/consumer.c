/* A host program built against an installed library through its pkg-config
 * file: a uniform x-polarised aperture must radiate its peak broadside. */
#include <tavrel.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

enum { COUNT = 8, THETA_COUNT = 17, PHI_COUNT = 13, MAP = THETA_COUNT * PHI_COUNT };

/* The aperture comes from static storage: C sets static arrays to zero, so amplitude2 and both
   phase arrays are zero and only amplitude1 has to be filled. The result is one polarisation with
   equal amplitude and phase at all 64 samples. */
int main(void) {
  static float amplitude1[COUNT * COUNT], phase1[COUNT * COUNT];
  static float amplitude2[COUNT * COUNT], phase2[COUNT * COUNT];
  static float directivity[MAP], directivity1[MAP], directivity2[MAP];
  static float plus[MAP], minus[MAP], axialRatio[MAP], tilt[MAP];
  static uint8_t sense[MAP];
  float theta[THETA_COUNT], phi[PHI_COUNT], radiatedPower = 0.0f;
  float gain, realizedGain, eirp, totalEfficiency, radiationEfficiency;
  SessionHandle session = 0;
  int i, peak = 0;

  for (i = 0; i < COUNT * COUNT; ++i)
    amplitude1[i] = 1.0f;
  /* The || chain stops at the first non-zero return, and its order matters: the session must be
     open before the grid is set, and the grid must be set before the near field is loaded. */
  if (tavrelOpen(&session) != 0 ||
      tavrelSetSessionInfo(session, COUNT, COUNT, 15.0f, 15.0f, 50.0f) != 0 ||
      tavrelSetNearField(session, amplitude1, phase1, amplitude2, phase2, 10e9f) != 0 ||
      tavrelGetFarField(session, THETA_COUNT, PHI_COUNT, directivity, directivity1, directivity2,
                        plus, minus, axialRatio, tilt, sense, theta, phi, &radiatedPower) != 0) {
    fprintf(stderr, "consumer: a call of the library failed\n");
    return 1;
  }
  /* The strict comparison keeps the first of equal maxima. The map is stored theta row by theta
     row, so peak / PHI_COUNT is the theta index: entry 110 lies in row 110 / 13 = 8. */
  for (i = 1; i < MAP; ++i)
    if (directivity[i] > directivity[peak])
      peak = i;
  /* The second call passes NULL for the gain and must return -1. The gain printed at the end is
     therefore the one from the first call. */
  if (tavrelGetFarFieldParameters(session, THETA_COUNT, PHI_COUNT, 30.0f, -20.0f, radiatedPower,
                                  directivity, &gain, &realizedGain, &eirp, &totalEfficiency,
                                  &radiationEfficiency) != 0 ||
      tavrelGetFarFieldParameters(session, THETA_COUNT, PHI_COUNT, 30.0f, -20.0f, radiatedPower,
                                  directivity, NULL, &realizedGain, &eirp, &totalEfficiency,
                                  &radiationEfficiency) != -1 ||
      tavrelClose(session) != 0) {
    fprintf(stderr, "consumer: tavrelGetFarFieldParameters or tavrelClose misbehaved\n");
    return 1;
  }
  if (fabsf(theta[peak / PHI_COUNT]) > 1e-6f || !isfinite(radiatedPower)) {
    fprintf(stderr, "consumer: peak at theta %g rad, radiated power %g dBm\n",
            theta[peak / PHI_COUNT], radiatedPower);
    return 1;
  }
  printf("C consumer: peak directivity %.2f dBi broadside, gain %.2f dBi\n", directivity[peak],
         gain);
  return 0;
}
