// The exact near field of a synthetic antenna: a square array of
// x-directed Hertzian dipoles below the scan plane, sampled on a scan grid
// as a measurement would give it (linear amplitude and phase in radians of
// the x and y components, single precision). For tests and benchmarks that
// need a realistic aperture field.
#ifndef TAVREL_ORACLES_DIPOLE_ARRAY_FIELD_H
#define TAVREL_ORACLES_DIPOLE_ARRAY_FIELD_H

#include <cmath>
#include <complex>
#include <vector>

namespace oracles {

struct ScanField {
  int countX, countY;
  float stepX, stepY, scanDistance; // mm
  float frequency;                  // Hz
  std::vector<float> amplitude1, phase1, amplitude2, phase2;
};

// elements x elements dipoles spaced half a wavelength, centred under the
// scan, a quarter wavelength below the source plane z = 0, with a cosine
// taper and a small phase tilt. The field is E ~ k^2 e^(-jkR)/R
// [(n x p) x n + (1/(kR)^2 + j/(kR)) (3 n (n . p) - p)], p = x.
inline ScanField dipoleArrayField(int countX, int countY, float step, float scanDistance,
                                  float frequency, int elements) {
  ScanField f{countX, countY, step, step, scanDistance, frequency, {}, {}, {}, {}};
  const double lambda = 3e8 / frequency;
  const double k = 2.0 * 3.141592653589793 / lambda;
  const double pitch = 0.5 * lambda;
  const double depth = -0.25 * lambda;
  const double h = scanDistance / 1000.0;
  for (int iy = 0; iy < countY; ++iy) {
    for (int ix = 0; ix < countX; ++ix) {
      const double x = (ix - (countX - 1) * 0.5) * step / 1000.0;
      const double y = (iy - (countY - 1) * 0.5) * step / 1000.0;
      std::complex<double> ex(0.0, 0.0), ey(0.0, 0.0);
      for (int a = 0; a < elements; ++a) {
        for (int b = 0; b < elements; ++b) {
          const double u = (a - (elements - 1) * 0.5) / elements;
          const double v = (b - (elements - 1) * 0.5) / elements;
          const std::complex<double> weight =
              std::polar(std::cos(2.0 * u) * std::cos(2.0 * v), 0.6 * u);
          const double rx = x - (a - (elements - 1) * 0.5) * pitch;
          const double ry = y - (b - (elements - 1) * 0.5) * pitch;
          const double rz = h - depth;
          const double r = std::sqrt(rx * rx + ry * ry + rz * rz);
          const double nx = rx / r, ny = ry / r;
          const std::complex<double> near =
              std::complex<double>(1.0 / (k * r * k * r), 1.0 / (k * r));
          const std::complex<double> g = weight * std::polar(1.0 / r, -k * r);
          // (n x p) x n = p - n (n . p) for p = x.
          ex += g * ((1.0 - nx * nx) + near * (3.0 * nx * nx - 1.0));
          ey += g * ((-nx * ny) + near * (3.0 * nx * ny));
        }
      }
      f.amplitude1.push_back(static_cast<float>(std::abs(ex)));
      f.phase1.push_back(static_cast<float>(std::arg(ex)));
      f.amplitude2.push_back(static_cast<float>(std::abs(ey)));
      f.phase2.push_back(static_cast<float>(std::arg(ey)));
    }
  }
  return f;
}

} // namespace oracles

#endif
