/*
 * Loads a tavrel library the way a host application does, by path with
 * dlopen, resolves the seven entry points with dlsym and drives one session
 * through its whole life: open, grid, near field, full map, cut, parameters,
 * close.
 *
 * Usage: host_program <path to libtavrel_*.so>
 */
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* The signatures are written out by hand because dlsym returns a bare address and the compiler
   cannot compare them with the library. They must match its exported functions exactly: a float
   declared as a double would still compile and pass wrong arguments. */
typedef int64_t SessionHandle;
typedef int32_t (*OpenFunction)(SessionHandle *);
typedef int32_t (*CloseFunction)(SessionHandle);
typedef int32_t (*SetSessionInfoFunction)(SessionHandle, uint16_t, uint16_t, float, float, float);
typedef int32_t (*SetNearFieldFunction)(SessionHandle, const float *, const float *, const float *,
                                        const float *, float);
typedef int32_t (*GetFarFieldFunction)(SessionHandle, uint16_t, uint16_t, float *, float *, float *,
                                       float *, float *, float *, float *, uint8_t *, float *,
                                       float *, float *);
typedef int32_t (*GetCutFunction)(SessionHandle, uint16_t, float, float, float *, float *, float *,
                                  float *, float *, float *, float *, uint8_t *, float *);
typedef int32_t (*GetParametersFunction)(SessionHandle, uint16_t, uint16_t, float, float, float,
                                         const float *, float *, float *, float *, float *,
                                         float *);

/* Enumerators are constant expressions in C, so they can size the static arrays below, which a
   const int could not. The counts along the two axes differ (8 x 7 = 56 samples, 17 x 19 = 323
   directions), so the axes are not interchangeable. */
enum { COUNT_X = 8, COUNT_Y = 7, SAMPLES = COUNT_X * COUNT_Y };
enum { THETA_COUNT = 17, PHI_COUNT = 19, DIRECTIONS = THETA_COUNT * PHI_COUNT };
enum { POINT_COUNT = 21 };

/* Counts failed checks over the whole run; main turns it into the exit status at the end. */
static int failures = 0;

/* Reports a failure and returns, so the later calls, tavrelClose among them, still run and one run
   can list several failures. */
static void check(int condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "host_program: FAILED: %s\n", what);
    ++failures;
  }
}

/* Returns NULL for a missing name and leaves the decision to main, which looks up all seven before
   it tests them. Every missing entry point is therefore named in one run. */
static void *resolve(void *library, const char *name) {
  void *symbol = dlsym(library, name);
  if (symbol == NULL)
    fprintf(stderr, "host_program: missing entry point %s\n", name);
  return symbol;
}

/* Stops at the first NaN or infinity. An empty array counts as finite. */
static int all_finite(const float *values, int count) {
  int i;
  for (i = 0; i < count; ++i)
    if (!isfinite(values[i]))
      return 0;
  return 1;
}

/* Map outputs of the full far field. */
static float directivity[DIRECTIONS], directivity1[DIRECTIONS], directivity2[DIRECTIONS],
    circularPlus[DIRECTIONS], circularMinus[DIRECTIONS], axialRatio[DIRECTIONS],
    tiltAngle[DIRECTIONS];
static uint8_t rotationSense[DIRECTIONS];
/* The map is a full product of the two axes, so it needs one angle per theta and one per phi, not
   one per direction. */
static float thetaAngles[THETA_COUNT], phiAngles[PHI_COUNT];

/* Cut outputs. */
static float cutDirectivity[POINT_COUNT], cutDirectivity1[POINT_COUNT],
    cutDirectivity2[POINT_COUNT], cutCircularPlus[POINT_COUNT], cutCircularMinus[POINT_COUNT],
    cutAxialRatio[POINT_COUNT], cutTiltAngle[POINT_COUNT], cutThetaAngles[POINT_COUNT];
static uint8_t cutRotationSense[POINT_COUNT];

/* Exits with 2 for wrong usage, 1 if the library cannot be loaded, an entry point is missing or a
   check failed, and 0 otherwise. */
int main(int argc, char **argv) {
  void *library;
  OpenFunction tavrelOpen;
  CloseFunction tavrelClose;
  SetSessionInfoFunction tavrelSetSessionInfo;
  SetNearFieldFunction tavrelSetNearField;
  GetFarFieldFunction tavrelGetFarField;
  GetCutFunction tavrelGetFarFieldLinearPolarizationBiSection;
  GetParametersFunction tavrelGetFarFieldParameters;
  float amplitude1[SAMPLES], phase1[SAMPLES], amplitude2[SAMPLES], phase2[SAMPLES];
  float radiatedPower = 0.0f;
  float gain, realizedGain, eirp, totalEfficiency, radiationEfficiency;
  /* Starts at 0 so that the check after tavrelOpen can tell whether a handle was stored. */
  SessionHandle handle = 0;
  int ix, iy;

  if (argc != 2) {
    fprintf(stderr, "usage: %s <library path>\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW binds all undefined symbols at once, so an unmet dependency shows up here and not in
     the middle of the session. RTLD_LOCAL keeps the library's symbols out of the global scope, so
     they are reached through this handle. */
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "host_program: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }

  /* Object pointers to function pointers, as POSIX dlsym requires. */
  *(void **)(&tavrelOpen) = resolve(library, "tavrelOpen");
  *(void **)(&tavrelClose) = resolve(library, "tavrelClose");
  *(void **)(&tavrelSetSessionInfo) = resolve(library, "tavrelSetSessionInfo");
  *(void **)(&tavrelSetNearField) = resolve(library, "tavrelSetNearField");
  *(void **)(&tavrelGetFarField) = resolve(library, "tavrelGetFarField");
  *(void **)(&tavrelGetFarFieldLinearPolarizationBiSection) =
      resolve(library, "tavrelGetFarFieldLinearPolarizationBiSection");
  *(void **)(&tavrelGetFarFieldParameters) = resolve(library, "tavrelGetFarFieldParameters");
  if (!tavrelOpen || !tavrelClose || !tavrelSetSessionInfo || !tavrelSetNearField ||
      !tavrelGetFarField || !tavrelGetFarFieldLinearPolarizationBiSection ||
      !tavrelGetFarFieldParameters) {
    dlclose(library);
    return 1;
  }

  /* A tapered x-polarised aperture with a weaker y component in
   * quadrature: elliptical polarisation everywhere. */
  for (iy = 0; iy < COUNT_Y; ++iy)
    for (ix = 0; ix < COUNT_X; ++ix) {
      /* Sample centres, symmetric about zero: for 8 columns u runs from -0.4375 to 0.4375, for 7
         rows v runs from -0.4286 to 0.4286 with the middle row at 0. */
      const double u = (ix + 0.5) / COUNT_X - 0.5;
      const double v = (iy + 0.5) / COUNT_Y - 0.5;
      /* Row by row with x running fastest: ix = 3, iy = 2 gives 2 * 8 + 3 = 19. */
      const int k = iy * COUNT_X + ix;
      /* The argument stays below 2.5 * 0.5 = 1.25, short of pi/2, so the amplitude is positive
         everywhere; at the outermost column the x factor falls to about 0.46. */
      amplitude1[k] = (float)(cos(2.5 * u) * cos(2.5 * v));
      /* A linear phase slope across the aperture turns the beam away from broadside, so the
         pattern is not symmetric about the axis. */
      phase1[k] = (float)(0.6 * u - 0.3 * v);
      amplitude2[k] = 0.3f * amplitude1[k];
      /* Amplitude ratio and phase offset are the same at each sample, so the polarisation ellipse
         does not change across the aperture. */
      phase2[k] = phase1[k] + 1.2f;
    }

  /* The handle is read only after the call has returned 0, because && evaluates its left side
     first. */
  check(tavrelOpen(&handle) == 0 && handle != 0, "tavrelOpen");
  check(tavrelSetSessionInfo(handle, COUNT_X, COUNT_Y, 5.0f, 5.0f, 50.0f) == 0,
        "tavrelSetSessionInfo");
  check(tavrelSetNearField(handle, amplitude1, phase1, amplitude2, phase2, 10e9f) == 0,
        "tavrelSetNearField");

  /* This call has to precede tavrelGetFarFieldParameters, which takes the directivity map and
     radiatedPower written here as inputs. */
  check(tavrelGetFarField(handle, THETA_COUNT, PHI_COUNT, directivity, directivity1, directivity2,
                          circularPlus, circularMinus, axialRatio, tiltAngle, rotationSense,
                          thetaAngles, phiAngles, &radiatedPower) == 0,
        "tavrelGetFarField");
  check(all_finite(directivity, DIRECTIONS), "map directivity finite");
  check(all_finite(circularPlus, DIRECTIONS), "map circular directivity finite");
  check(all_finite(axialRatio, DIRECTIONS), "map axial ratio finite");
  check(all_finite(tiltAngle, DIRECTIONS), "map tilt finite");
  check(all_finite(thetaAngles, THETA_COUNT) && all_finite(phiAngles, PHI_COUNT),
        "map angles finite");
  check(isfinite(radiatedPower), "radiated power finite");

  check(tavrelGetFarFieldLinearPolarizationBiSection(
            handle, POINT_COUNT, 0.0f, 20.0f, cutDirectivity, cutDirectivity1, cutDirectivity2,
            cutCircularPlus, cutCircularMinus, cutAxialRatio, cutTiltAngle, cutRotationSense,
            cutThetaAngles) == 0,
        "tavrelGetFarFieldLinearPolarizationBiSection");
  check(all_finite(cutDirectivity, POINT_COUNT), "cut directivity finite");
  check(all_finite(cutAxialRatio, POINT_COUNT), "cut axial ratio finite");
  check(all_finite(cutThetaAngles, POINT_COUNT), "cut angles finite");

  /* The counts are those of the map call, since they describe the layout of the directivity array
     passed back in. */
  check(tavrelGetFarFieldParameters(handle, THETA_COUNT, PHI_COUNT, 20.0f, -15.0f, radiatedPower,
                                    directivity, &gain, &realizedGain, &eirp, &totalEfficiency,
                                    &radiationEfficiency) == 0,
        "tavrelGetFarFieldParameters");
  check(isfinite(gain) && isfinite(realizedGain) && isfinite(eirp) && isfinite(totalEfficiency) &&
            isfinite(radiationEfficiency),
        "parameters finite");

  /* The session is closed before dlclose, because tavrelClose points into the library and cannot
     be called once that is unloaded. */
  check(tavrelClose(handle) == 0, "tavrelClose");
  dlclose(library);

  if (failures != 0)
    return 1;
  printf("host_program: %s passed\n", argv[1]);
  return 0;
}
