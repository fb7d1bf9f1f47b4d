// The waves of a water material: up to eight, each shorter and lower than the
// one before (by 2^-0.6), fanned out over 90 degrees around the main
// direction and sharing one steepness budget.
#include <cmath>
#include <limits>

#include "engine/scene/water_mtrl.h"

namespace OV {

namespace {
constexpr double Pi = 3.14159265358979323846;
// Angular speed in the shader's steps: 5400/pi.
constexpr double SpeedSteps = 1718.8733;

float AtLeast(float v, float low) { return v >= low ? v : low; }  // NaN gives low

// Rounded to an integer, clamped to what an int32 holds; NaN gives 0.
int32_t SpeedOf(double v) {
  if (!(v > 0)) return 0;
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}
}  // namespace

int WaterWaves(const WaterMtrl& m, WaterWave (&waves)[WaterWavesMax]) {
  const int n = m.waveCount < WaterWavesMax ? m.waveCount : WaterWavesMax;
  const double a = AtLeast(m.waveAmplitude, 0), l = AtLeast(m.waveLength, 0.01f);
  const double speed = AtLeast(m.waveSpeed, 0);
  for (int i = 0; i < n; i++) {
    const double g = std::pow(2.0, -0.6 * i);
    const double k = 2 * Pi / (g * l);
    const double w = k > 0 ? std::sqrt(9.81 * k) : 0;
    const double angle =
        m.waveCount == 1 ? m.waveAngle - Pi / 4 : m.waveAngle + double(i) / (n - 1) * Pi / 2 - Pi / 4;
    const double steep = m.waveSteepness / (g * a * n * k + 0.0001);
    WaterWave& out = waves[i];
    out.dir = Vec2(float(std::cos(angle)), float(std::sin(angle)));
    out.amplitude = float(g * a);
    out.k = float(k);
    out.steepness = float(steep < 1 ? steep : 1);
    out.speed = SpeedOf(std::trunc(w * (SpeedSteps * speed) + 0.5));
  }
  return n;
}

}  // namespace OV
