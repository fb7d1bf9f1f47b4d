// Seeded coherent noise: PerlinNoise (improved Perlin noise in 2D, for the
// terrain) and SimplexNoise (OpenSimplex in 2D and 3D, plain and tileable, for
// the cloud textures), with octave sums. Deterministic for a given seed;
// tables are only read after create, so any thread may sample them.
#pragma once
#include <cstdint>

#include "engine/math/vec_int.h"

namespace OV {

// Applied to each octave's value before it is summed; null leaves it unchanged.
using NoiseTransform = float (*)(float value);

// The seeded front-to-back shuffle of 0 .. 255 both noise types use.
void NoisePermutation(uint32_t seed, uint8_t (&perm)[256]);

struct PerlinNoise {
  uint8_t perm[512];  // the permutation twice, so indexes up to 511 need no wrap

  void create(uint32_t seed);
  float noise(double x, double y) const;  // about -1 .. 1; 0 at integer points
  float fractal(int octaves, NoiseTransform transform, double x, double y, float gain) const;
};

struct SimplexNoise {
  uint16_t perm[256];
  uint16_t grad3[256];  // (perm[i] mod 24) * 3: first component of a 3D gradient

  void create(uint32_t seed);
  float noise2D(double x, double y) const;
  float noise3D(double x, double y, double z) const;
  float tiledNoise2D(const VecI2& period, double x, double y) const;
  float tiledNoise3D(const VecI& period, double x, double y, double z) const;
  float fractal3D(int octaves, NoiseTransform transform, double x, double y, double z, float gain) const;
  float tiledFractal2D(VecI2 period, int octaves, NoiseTransform transform, double x, double y,
                       float gain) const;
  float tiledFractal3D(VecI period, int octaves, NoiseTransform transform, double x, double y, double z,
                       float gain) const;

 private:
  double extrapolate2(int xsb, int ysb, double dx, double dy) const;
  double extrapolate3(int xsb, int ysb, int zsb, double dx, double dy, double dz) const;
};

}  // namespace OV
