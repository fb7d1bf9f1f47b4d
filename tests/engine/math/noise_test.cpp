#include "engine/math/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/math/random.h"

using namespace OV;

namespace {

// Noise is continuous: walking in small steps never jumps. A lattice point
// left out of a region (or a wrong region) shows as a jump where a walk
// crosses from one region into the next, so the walks cross many of them.
template <typename F>
void ExpectContinuous(F f, int dims, double step, double max_jump) {
  Random r(2024, 0);
  double worst = 0;
  for (int line = 0; line < 200; ++line) {
    double p[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
    for (int d = 0; d < dims; ++d) {
      p[d] = (double(r(1u << 20)) / (1 << 20) - 0.5) * 64;
      dir[d] = double(r(1u << 20)) / (1 << 20) - 0.5;
    }
    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (double& d : dir) d *= step / len;
    double prev = f(p[0], p[1], p[2]);
    for (int i = 0; i < 3000; ++i) {
      for (int d = 0; d < 3; ++d) p[d] += dir[d];
      const double v = f(p[0], p[1], p[2]);
      EXPECT_LE(std::fabs(v), 1.0 + 1e-6);
      worst = std::max(worst, std::fabs(v - prev));
      prev = v;
    }
  }
  EXPECT_LT(worst, max_jump);
  EXPECT_GT(worst, 0.0);
}

float Twice(float v) { return 2 * v; }

}  // namespace

TEST(NoiseTables, SeedsZeroAndOneShareATable) {
  PerlinNoise a, b, c;
  a.create(0);
  b.create(1);
  c.create(2);
  EXPECT_EQ(std::memcmp(a.perm, b.perm, sizeof a.perm), 0);
  EXPECT_NE(std::memcmp(a.perm, c.perm, sizeof a.perm), 0);
  EXPECT_EQ(std::memcmp(c.perm, c.perm + 256, 256), 0);
  bool seen[256] = {};
  for (int i = 0; i < 256; ++i) seen[c.perm[i]] = true;
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST(NoiseTables, SimplexUsesTheSameShuffleAndGradientIndexes) {
  PerlinNoise p;
  SimplexNoise s;
  p.create(77);
  s.create(77);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(s.perm[i], p.perm[i]);
    EXPECT_EQ(s.grad3[i] % 3, 0);
    EXPECT_LE(s.grad3[i], 69);
    EXPECT_EQ(s.grad3[i], (s.perm[i] % 24) * 3);
  }
}

TEST(NoiseTables, ShuffleIsFrontToBackFisherYates) {
  // The first swap takes the first step of the seed's generator.
  uint8_t perm[256];
  NoisePermutation(5, perm);
  Random r(5, 0);
  uint32_t j = uint32_t(r()) % 256;
  uint8_t expected_first = uint8_t(j);  // perm[0] swapped with perm[j] while perm is the identity
  EXPECT_EQ(perm[0], expected_first);
}

TEST(PerlinNoiseTest, ZeroAtIntegerPointsAndContinuousBetween) {
  PerlinNoise n;
  n.create(1234);
  for (int x = -5; x <= 5; ++x)
    for (int y = -5; y <= 5; ++y) EXPECT_EQ(n.noise(x, y), 0.0f) << x << "," << y;
  EXPECT_EQ(n.noise(256.0 * 1000 + 3, -7), 0.0f);
  ExpectContinuous([&](double x, double y, double) { return n.noise(x, y); }, 2, 2e-3, 7e-3);
  // Not flat either.
  float spread = 0;
  for (int i = 0; i < 100; ++i) spread = std::max(spread, std::fabs(n.noise(i * 0.37 + 0.1, i * 0.71 + 0.3)));
  EXPECT_GT(spread, 0.2f);
}

TEST(PerlinNoiseTest, FractalSumsOctaves) {
  PerlinNoise n;
  n.create(9);
  const double x = 3.3, y = -1.7;
  EXPECT_EQ(n.fractal(0, nullptr, x, y, 0.5f), 0.0f);
  EXPECT_EQ(n.fractal(-2, nullptr, x, y, 0.5f), 0.0f);
  EXPECT_EQ(n.fractal(1, nullptr, x, y, 0.5f), n.noise(x, y));
  EXPECT_FLOAT_EQ(n.fractal(3, nullptr, x, y, 0.5f),
                  n.noise(x, y) + 0.5f * n.noise(2 * x, 2 * y) + 0.25f * n.noise(4 * x, 4 * y));
  EXPECT_FLOAT_EQ(n.fractal(2, Twice, x, y, 0.5f), 2 * n.noise(x, y) + 0.5f * 2 * n.noise(2 * x, 2 * y));
}

TEST(SimplexNoiseTest, Continuous2DAnd3D) {
  SimplexNoise n;
  n.create(31337);
  ExpectContinuous([&](double x, double y, double) { return n.noise2D(x, y); }, 2, 2e-3, 5e-3);
  ExpectContinuous([&](double x, double y, double z) { return n.noise3D(x, y, z); }, 3, 2e-3, 6e-3);
}

TEST(SimplexNoiseTest, DeterministicPerSeedAndVaried) {
  SimplexNoise a, b, c;
  a.create(10);
  b.create(10);
  c.create(11);
  int differ = 0;
  float peak2 = 0, peak3 = 0;
  for (int i = 0; i < 200; ++i) {
    double x = i * 0.173, y = i * -0.291, z = i * 0.057;
    EXPECT_EQ(a.noise2D(x, y), b.noise2D(x, y));
    EXPECT_EQ(a.noise3D(x, y, z), b.noise3D(x, y, z));
    differ += a.noise3D(x, y, z) != c.noise3D(x, y, z);
    peak2 = std::max(peak2, std::fabs(a.noise2D(x, y)));
    peak3 = std::max(peak3, std::fabs(a.noise3D(x, y, z)));
  }
  EXPECT_GT(differ, 150);
  EXPECT_GT(peak2, 0.3f);
  EXPECT_GT(peak3, 0.3f);
}

TEST(SimplexNoiseTest, TiledNoiseRepeatsAndJoinsAtTheSeam) {
  SimplexNoise n;
  n.create(4);
  const VecI2 p2(4, 4);
  for (double y : {0.0, 0.3, 1.7, 3.95}) {
    EXPECT_NEAR(n.tiledNoise2D(p2, 3.999, y), n.tiledNoise2D(p2, -0.001, y), 1e-6);
    EXPECT_NEAR(n.tiledNoise2D(p2, 3.99999, y), n.tiledNoise2D(p2, 0.0, y), 1e-3);  // seam is continuous
    for (double x : {0.2, 1.5, 3.5})
      EXPECT_NEAR(n.tiledNoise2D(p2, x + 4, y), n.tiledNoise2D(p2, x, y), 1e-6);
  }
  const VecI p3(3, 5, 2);
  for (double t : {0.1, 0.9, 1.6}) {
    EXPECT_NEAR(n.tiledNoise3D(p3, t + 3, t, t), n.tiledNoise3D(p3, t, t, t), 1e-6);
    EXPECT_NEAR(n.tiledNoise3D(p3, t, t + 5, t), n.tiledNoise3D(p3, t, t, t), 1e-6);
    EXPECT_NEAR(n.tiledNoise3D(p3, t, t, t - 2), n.tiledNoise3D(p3, t, t, t), 1e-6);
  }
  // A corner of the tile blends all eight neighbours and still joins.
  EXPECT_NEAR(n.tiledNoise3D(p3, 2.99999, 4.99999, 1.99999), n.tiledNoise3D(p3, 0, 0, 0), 1e-3);
  ExpectContinuous([&](double x, double y, double z) { return n.tiledNoise3D(p3, x, y, z); }, 3, 2e-3, 7e-3);
}

TEST(SimplexNoiseTest, TiledFractalsKeepTheBaseTile) {
  SimplexNoise n;
  n.create(8);
  for (double x : {0.25, 1.1, 2.9}) {
    EXPECT_NEAR(n.tiledFractal2D(VecI2(3, 3), 4, nullptr, x + 3, 1.2, 0.5f),
                n.tiledFractal2D(VecI2(3, 3), 4, nullptr, x, 1.2, 0.5f), 1e-5);
    EXPECT_NEAR(n.tiledFractal3D(VecI(2, 2, 2), 3, nullptr, x, 0.5 + 2, 0.7, 0.5f),
                n.tiledFractal3D(VecI(2, 2, 2), 3, nullptr, x, 0.5, 0.7, 0.5f), 1e-5);
  }
  EXPECT_FLOAT_EQ(n.fractal3D(2, nullptr, 0.3, 0.4, 0.5, 0.5f),
                  n.noise3D(0.3, 0.4, 0.5) + 0.5f * n.noise3D(0.6, 0.8, 1.0));
  EXPECT_EQ(n.fractal3D(0, nullptr, 0.3, 0.4, 0.5, 0.5f), 0.0f);
}

// Values worked out apart from this code, straight from the algorithms: the
// seeded shuffle, the improved Perlin noise at z = 0, and OpenSimplex as the
// sum of attn^4 * (gradient . offset) over every lattice point within reach
// (which in 2D is exactly the reference's set of points).
// A wrong gradient, constant or hash stays continuous but changes these.
TEST(NoiseReference, PinnedValuesAtSamplePoints) {
  struct Case {
    uint32_t seed;
    double x, y, z;
    float perlin, simplex2, simplex3;
  };
  const Case cases[] = {
      {2u, 0.5, 0.5, 0.5, 0.125f, 0.650779665f, 0.0459403507f},
      {2u, 1.25, 2.75, -0.6, 0.348157883f, -0.0692725629f, -0.101411253f},
      {2u, -3.3, 7.1, 2.2, 0.314561963f, -0.102916867f, -0.230260476f},
      {2u, 100.7, -20.2, 5.5, -0.170449674f, 0.419572592f, -0.16405867f},
      {12345u, 0.5, 0.5, 0.5, 0.25f, -0.510041177f, -0.252671927f},
      {12345u, 1.25, 2.75, -0.6, -0.185757637f, 0.28755796f, 0.319117129f},
      {12345u, -3.3, 7.1, 2.2, 0.368637562f, -0.374109805f, 0.366693169f},
      {12345u, 100.7, -20.2, 5.5, -0.0371260047f, 0.317859471f, 0.0993928015f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << " at " << c.x << ", " << c.y << ", " << c.z);
    PerlinNoise perlin;
    perlin.create(c.seed);
    SimplexNoise simplex;
    simplex.create(c.seed);
    EXPECT_NEAR(perlin.noise(c.x, c.y), c.perlin, 1e-6);
    EXPECT_NEAR(simplex.noise2D(c.x, c.y), c.simplex2, 1e-6);
    // The 3D regions leave out a few lattice points at the very edge of reach,
    // whose share stays far below this.
    EXPECT_NEAR(simplex.noise3D(c.x, c.y, c.z), c.simplex3, 1e-5);
  }
}
