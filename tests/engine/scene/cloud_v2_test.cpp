// The procedural clouds' generator: buffer sizes, the tiling Worley noise
// against a brute-force search, texels recomputed from the noise rules,
// digests equal on every thread count and kept across runs, the overrides,
// the curl and mip rules, and cancelling before and during a generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/file/xxh3.h"
#include "engine/misc/thread_pool.h"
#include "engine/scene/cloud_v2.h"
#include "engine/scene/clouds.h"
#include "tests/support/log_capture.h"

namespace ovtest {
namespace {
using namespace OV;

// --- Sizes ---

TEST(CloudV2Buffers, ChainsHaveTheExactSizes) {
  // Bytes are the texels of all levels times the texel size. The base has 128^3 + 64^3 + ... + 1 =
  // 2396745 texels of four halves, 8 bytes each, so 19173960. The weather map has 256^2 + 128^2 +
  // ... + 1 = 87381 texels of 2 bytes, so 174762.
  struct Case {
    const char* name;
    CloudBufferShape shape;
    int64_t bytes;
  } cases[] = {
      {"base", CloudBaseShape, 19173960},     {"detail", CloudDetailShape, 299592},
      {"occupancy", CloudOccupancyShape, 37449}, {"weather", CloudWeatherShape, 174762},
      {"curl", CloudCurlShape, 87380},
  };
  for (const Case& c : cases) EXPECT_EQ(CloudChainBytes(c.shape), c.bytes) << c.name;
  // A level starts where the one before it ends: the last level of the base is one texel.
  EXPECT_EQ(CloudLevelOffset(CloudBaseShape, 7), CloudChainTexels(CloudBaseShape) - 1);
  // Offsets count texels, not bytes: a weather texel has two bytes, yet level 1 starts at 65536.
  EXPECT_EQ(CloudLevelOffset(CloudWeatherShape, 1), 256 * 256);
}

// --- Worley ---

// The feature point of an unwrapped cell, from the hash written out again here.
Vec FeaturePoint(int cx, int cy, int cz, int n, uint32_t seed) {
  // The % operator keeps the sign of its left side, so -1 with n = 8 gives -1, then 7 after adding
  // n.
  auto wrap = [n](int c) { return ((c % n) + n) % n; };
  // The hash uses the wrapped cell, so cells n apart get the same offsets; that is what makes the
  // noise tile. The arithmetic is unsigned and wraps modulo 2^32.
  uint32_t h = seed ^ (uint32_t(wrap(cz)) * 0xCB1AB31Fu) ^ (uint32_t(wrap(cy)) * 0xD8163841u) ^
               (uint32_t(wrap(cx)) * 0x8DA6B343u);
  h ^= h >> 13;
  h *= 0x9E3779B1u;
  uint32_t g = h ^ (h >> 16);
  // Adds the offset to the unwrapped cell, so distances across the tile's edge come out right.
  // Each axis takes ten bits: x and y from g, z from the top of h. Dividing by 1023 makes both 0
  // and 1 possible offsets.
  return Vec(float(cx) + float(g & 1023) / 1023, float(cy) + float((g >> 10) & 1023) / 1023,
             float(cz) + float((h >> 20) & 1023) / 1023);
}

// 1 - the distance to the nearest feature point of the 5 x 5 x 5 cells around p.
float WorleyBruteForce(const Vec& p, int n, uint32_t seed) {
  // Scales the unit tile to n cells per axis; distances are then measured in cell widths.
  const float qx = p.x * n, qy = p.y * n, qz = p.z * n;
  const int ix = int(std::floor(qx)), iy = int(std::floor(qy)), iz = int(std::floor(qz));
  float best = 1e30f;
  // A point in a cell two away is at least one cell width off, which the clamp below turns into 0.
  // The outer ring therefore cannot change the result, and a search of 3 x 3 x 3 cells has to
  // agree with this one.
  for (int dz = -2; dz <= 2; dz++)
    for (int dy = -2; dy <= 2; dy++)
      for (int dx = -2; dx <= 2; dx++) {
        Vec f = FeaturePoint(ix + dx, iy + dy, iz + dz, n, seed);
        float ex = f.x - qx, ey = f.y - qy, ez = f.z - qz;
        best = std::min(best, ex * ex + ey * ey + ez * ez);
      }
  return std::max(0.0f, 1 - std::sqrt(best));
}

TEST(CloudWorleyNoise, MatchesTheNearestFeaturePointAndTiles) {
  // A fixed start for the generator below, so every run tests the same points.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 are exact in a float and stay below 1.
    return float(state >> 8) / float(1 << 24);
  };
  int zeros = 0;
  for (int n : {1, 2, 3, 8, 16, 32}) {
    for (int i = 0; i < 300; i++) {
      const Vec p(next(), next(), next());
      // The generator's state doubles as the seed, so each point is tested with a different one.
      const uint32_t seed = state;
      const float got = CloudWorley(p, n, seed);
      ASSERT_NEAR(got, WorleyBruteForce(p, n, seed), 1e-5f) << "n " << n;
      // Adding 1 to x moves by one whole tile. The tolerance is wider because the addition can
      // round away low bits of x, and the error is then multiplied by n.
      EXPECT_NEAR(CloudWorley(Vec(p.x + 1, p.y, p.z), n, seed), got, 2e-5f) << "repeats every n cells";
      zeros += got == 0;
    }
  }
  EXPECT_GT(zeros, 0) << "some points lie a cell width or more from every feature point";
}

TEST(CloudWorleyNoise, IsOneAtAFeaturePointAndZeroACellAway) {
  const uint32_t seed = 0xC0FFEEu;
  for (int n : {4, 8, 16}) {
    for (int c = 0; c < n; c++) {
      const Vec f = FeaturePoint(c, c / 2, n - 1 - c, n, seed);
      Vec p(f.x / n, f.y / n, f.z / n);
      // An offset of 1023/1023 in a last cell puts the point at 1, on the far edge of the tile;
      // such points are left out.
      if (p.x >= 1 || p.y >= 1 || p.z >= 1) continue;
      EXPECT_NEAR(CloudWorley(p, n, seed), 1, 1e-5f) << "n " << n << " cell " << c;
    }
  }
  // n = 1: every neighbour is the same cell, so its feature points lie a whole
  // cell apart along each axis; a point half way between two is 0.5 from both.
  const Vec f = FeaturePoint(0, 0, 0, 1, seed);
  // Along x the two nearest feature points are at f.x and f.x - 1, each 0.5 away, so the noise is
  // 1 - 0.5.
  Vec mid(f.x - 0.5f, f.y, f.z);
  // Moves the point back into the unit tile; the noise repeats there, so the expected value is the
  // same.
  if (mid.x < 0) mid.x += 1;
  EXPECT_NEAR(CloudWorley(mid, 1, seed), 0.5f, 1e-5f);
}

// --- Running whole generations ---

struct Digests {
  // One hash per buffer, taken over the whole mip chain, so a change in a smaller level shows as
  // well.
  uint64_t base, detail, occupancy, weather, curl;
  bool operator==(const Digests&) const = default;
};

void ExpectRecorded(const Digests& got, const Digests& want) {
  // Compared one by one, unlike with operator==, so that a failure names the buffer that changed.
  EXPECT_EQ(got.base, want.base) << "base";
  EXPECT_EQ(got.detail, want.detail) << "detail";
  EXPECT_EQ(got.occupancy, want.occupancy) << "occupancy";
  EXPECT_EQ(got.weather, want.weather) << "weather";
  EXPECT_EQ(got.curl, want.curl) << "curl";
}

Digests DigestOf(const CloudV2Gen& g) {
  // The length is passed as an int; the longest chain, the base with 19173960 bytes, fits.
  auto d = [](const void* p, const CloudBufferShape& s) { return XxHash64Mem(p, int(CloudChainBytes(s))); };
  return {d(g.base, CloudBaseShape), d(g.detail, CloudDetailShape), d(g.occupancy, CloudOccupancyShape),
          d(g.weather, CloudWeatherShape), d(g.curl, CloudCurlShape)};
}

void WaitDone(const CloudV2& c) {
  // Polls in sleeps of 1 ms, at most 120000 of them, so a generation that hangs fails the test
  // instead of blocking it.
  for (int i = 0; i < 120000 && !c.generator->finished(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(c.generator->finished());
}

float BaseChannel(const CloudV2Gen& g, int level, int x, int y, int z, int c) {
  const int side = 128 >> level;
  // Texels run with x fastest and z slowest, after all the texels of the larger levels; the
  // multiplication by 4 for the channels comes last.
  const int64_t at = CloudLevelOffset(CloudBaseShape, level) + (int64_t(z) * side + y) * side + x;
  return g.base[at * 4 + c].toFloat();
}

// Detail, occupancy and weather texels as the rules compute them.
void ExpectMapTexels(const CloudV2Gen& g) {
  for (int i : {0, 9, 31}) {
    // Gives the texels (0, 31, 0), (9, 22, 31) and (31, 0, 25); each touches at least one edge, so
    // the wrapping in the occupancy rule is used.
    const int x = i, y = 31 - i, z = (i * 7) % 32;
    // The centre of the texel: x / 32 plus half a texel, 1 / 64.
    const Vec p(x / 32.0f + 1 / 64.0f, y / 32.0f + 1 / 64.0f, z / 32.0f + 1 / 64.0f);
    const Half* t = g.detail + ((z * 32 + y) * 32 + x) * 4;
    // The three noise channels use 4, 8 and 16 cells, each with its own seed derived from the
    // generation's.
    EXPECT_EQ(t[0], Half(CloudWorley(p, 4, g.seed ^ 0x9E3779B9u))) << i;
    EXPECT_EQ(t[1], Half(CloudWorley(p, 8, g.seed ^ 0x1B873593u))) << i;
    EXPECT_EQ(t[2], Half(CloudWorley(p, 16, g.seed ^ 0xE6546B64u))) << i;
    EXPECT_EQ(t[3], HalfOne);

    float most = 0, least = 1;
    // An occupancy texel covers 4 x 4 x 4 base texels; the loops take one more on every side, 6 x
    // 6 x 6 in all.
    for (int k = 4 * z - 1; k <= 4 * z + 4; k++)
      for (int j = 4 * y - 1; j <= 4 * y + 4; j++)
        for (int l = 4 * x - 1; l <= 4 * x + 4; l++) {
          // Indices start at -1 and reach 128, so -1 becomes 127 and 128 becomes 0.
          const int bx = (l + 128) % 128, by = (j + 128) % 128, bz = (k + 128) % 128;
          most = std::max(most, BaseChannel(g, 0, bx, by, bz, 0));
          least = std::min(least, 0.625f * BaseChannel(g, 0, bx, by, bz, 1) + 0.25f * BaseChannel(g, 0, bx, by, bz, 2) +
                                      0.125f * BaseChannel(g, 0, bx, by, bz, 3));
        }
    // Pairs the largest density with the smallest Worley mix, which need not come from the same
    // texel. With a mix of 1 the bound is simply the density.
    const float r = (most + 1 - least) / std::max(2 - least, 0.00001f);
    // Rounds up, so the stored byte is never below the bound: 0.5 x 255 = 127.5 is stored as 128.
    const int bound = r >= 1 ? 255 : std::min(255, int(std::ceil(std::max(r, 0.0f) * 255)));
    EXPECT_EQ(g.occupancy[(z * 32 + y) * 32 + x], bound) << i;
  }
  SimplexNoise noise, second;
  noise.create(g.seed);
  second.create(g.seed ^ 0x9E3779B9u);
  for (int i : {0, 100, 255}) {
    const int x = i, y = (i * 3) % 256;
    const float u = x / 256.0f + 1 / 512.0f, v = y / 256.0f + 1 / 512.0f;
    // The period of 4 matches the factor 4 on u and v, so the map tiles. The offset of 0.35 is the
    // coverage where the noise is 0.
    const float cover = std::clamp(noise.tiledFractal2D(VecI2(4, 4), 5, nullptr, 4 * u, 4 * v, 0.5f) * 0.9f + 0.35f, 0.0f, 1.0f);
    const float type = std::clamp(second.tiledFractal2D(VecI2(2, 2), 4, nullptr, 2 * u, 2 * v, 0.5f) * 0.25f + 0.5f, 0.0f, 1.0f);
    // Adding 0.5 before the cast rounds to nearest. Coverage is the first byte of a weather texel,
    // type the second.
    EXPECT_EQ(g.weather[(y * 256 + x) * 2], int(cover * 255 + 0.5f)) << i;
    EXPECT_EQ(g.weather[(y * 256 + x) * 2 + 1], int(type * 255 + 0.5f)) << i;
  }
  int clear = 0, cloudy = 0;
  // Tests the bits of the density half in the largest level: all zero means clear sky. Both kinds
  // must occur, or the noise has collapsed to one value.
  for (int64_t i = 0; i < 128 * 128 * 128; i++) (g.base[i * 4].data ? cloudy : clear)++;
  EXPECT_GT(clear, 0);
  EXPECT_GT(cloudy, 0);
  EXPECT_GT(g.maxCoverage, 0.35f);
  EXPECT_LE(g.maxCoverage, 1);
}

// The base texel as the rules compute it, from the noise functions themselves.
void ExpectBaseTexel(const CloudV2Gen& g, int x, int y, int z) {
  const float u = x / 128.0f + 1 / 256.0f, v = y / 128.0f + 1 / 256.0f, w = z / 128.0f + 1 / 256.0f;
  SimplexNoise noise;
  noise.create(g.seed);
  const float n = noise.tiledFractal3D(VecI(8, 8, 8), 4, nullptr, 8 * u, 8 * v, 8 * w, 0.55f);
  // The four octaves weigh 1 + 0.55 + 0.3025 + 0.166375 = 2.018875, so the division brings the sum
  // to -1..1 and the rest maps it to 0..1.
  const float s = std::clamp(n * 0.5f / 2.018875f + 0.5f, 0.0f, 1.0f);
  const float a = CloudWorley(Vec(u, v, w), 8, g.seed), b = CloudWorley(Vec(u, v, w), 16, g.seed ^ 0x85EBCA6Bu),
              c = CloudWorley(Vec(u, v, w), 32, g.seed ^ 0xC2B2AE35u);
  // The weights add up to 1, so the mix stays in 0..1 like its three parts.
  const float m = 0.625f * a + 0.25f * b + 0.125f * c;
  // Stretches what lies above m back to 0..1: s = 0.8 and m = 0.5 give 0.6, and any s at or below
  // m gives 0. The floor of 0.00001 avoids a division by zero when m is 1.
  const float density = std::clamp((s - m) / std::max(1 - m, 0.00001f), 0.0f, 1.0f);
  const float want[4] = {density, a, b, c};
  // Compares for equality, because both sides are rounded to half precision from the same float
  // steps; reordering the arithmetic in the generator can break this.
  for (int ch = 0; ch < 4; ch++)
    EXPECT_EQ(BaseChannel(g, 0, x, y, z, ch), Half(want[ch]).toFloat()) << x << "," << y << "," << z << " ch " << ch;
}

class CloudV2Generation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pool1.create(false, 1, 0, "OV.Cloud1");
    pool4.create(false, 4, 0, "OV.Cloud4");
  }
  static void TearDownTestSuite() {
    pool1.del();
    pool4.del();
  }
  // Shared by all tests of the suite, so the worker threads are started once and ended after the
  // last test.
  static Threads pool1, pool4;
};
Threads CloudV2Generation::pool1, CloudV2Generation::pool4;

TEST_F(CloudV2Generation, SameBytesOnItsOwnThreadAndOnPoolsAndAsRecorded) {
  struct Run {
    const char* how;
    // A null pool makes the generation run on a thread of its own.
    Threads* pool;
  } runs[] = {{"own thread", nullptr}, {"pool of 1", &pool1}, {"pool of 4", &pool4}};
  Digests first{};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.how);
    CloudV2 clouds;
    clouds.generate(7, {}, r.pool);
    WaitDone(clouds);
    const Digests d = DigestOf(*clouds.generator);
    // The run without a pool has to stay first in the table, since the later runs are compared
    // with its digests.
    if (r.pool == nullptr) {
      first = d;
      // Spot texels from the rules, checked before the digest was recorded.
      const CloudV2Gen& g = *clouds.generator;
      for (int i : {0, 17, 64, 127}) ExpectBaseTexel(g, i, (i * 5) % 128, 127 - i);
      ExpectMapTexels(g);
      float sum = 0;
      // Texel (3, 4, 5) of level 1 covers x 6..7, y 8..9 and z 10..11 of level 0; the three bits
      // of k choose the child. Channel 1 is the first Worley channel.
      for (int k = 0; k < 8; k++) sum += BaseChannel(g, 0, 2 * 3 + (k & 1), 2 * 4 + (k >> 1 & 1), 2 * 5 + (k >> 2), 1);
      EXPECT_EQ(BaseChannel(g, 1, 3, 4, 5, 1), Half(sum * 0.125f).toFloat()) << "level 1 averages its children";
      continue;
    }
    EXPECT_TRUE(d == first);
  }
  // Recorded from the first runs above once their texels checked out; any
  // change to the bytes a seed yields shows here.
  ExpectRecorded(first, {0xD50FC69FAB804942ULL, 0xDB4F565EBD33A078ULL, 0x2CD0A13D814C9ACFULL, 0xBFA5755B717557CCULL,
                         0x14E761FFAC00E059ULL});
}

TEST_F(CloudV2Generation, ASecondSeedKeepsItsRecordedDigests) {
  CloudV2 clouds;
  clouds.generate(0xDEADBEEFu, {}, &pool4);
  WaitDone(clouds);
  const Digests d = DigestOf(*clouds.generator);
  ExpectBaseTexel(*clouds.generator, 100, 3, 50);
  ExpectMapTexels(*clouds.generator);
  ExpectRecorded(d, {0x002E3C59337719D3ULL, 0x05770B10B4F0B5B7ULL, 0x2B6D6069452BDDFFULL, 0xBC6508BCF9289066ULL,
                     0x748B7A682E5D55F5ULL});
}

TEST_F(CloudV2Generation, OverridesFillTheVolumesAndTheWeatherMap) {
  // Has to exist before the generation starts, since the line checked at the end is logged while
  // it runs.
  LogCapture log;
  CloudV2 clouds;
  CloudV2Overrides o;
  o.base = 0.3f;
  o.detail = 0.6f;
  o.coverage = 1.2f;
  o.type = 0.5f;
  clouds.generate(3, o, &pool4);
  WaitDone(clouds);
  const CloudV2Gen& g = *clouds.generator;
  const uint16_t third = Half(0.3f).data, six = Half(0.6f).data;
  for (int64_t i = 0; i < 128 * 128 * 128; i++) {
    const Half* t = g.base + i * 4;
    // With the base overridden only the density takes the value. The Worley channels become 1,
    // which makes the smallest mix in the occupancy rule 1 as well.
    ASSERT_TRUE(t[0].data == third && t[1] == HalfOne && t[2] == HalfOne && t[3] == HalfOne) << i;
  }
  for (int64_t i = 0; i < 32 * 32 * 32; i++) {
    const Half* t = g.detail + i * 4;
    ASSERT_TRUE(t[0].data == six && t[1].data == six && t[2].data == six && t[3] == HalfOne) << i;
  }
  // t = 0.3 (as a half), o = 1: r = 0.29993 and ceil(76.48) = 77, in every mip level too.
  for (int64_t i = 0; i < CloudChainTexels(CloudOccupancyShape); i++) ASSERT_EQ(g.occupancy[i], 77) << i;
  for (int64_t i = 0; i < CloudChainTexels(CloudWeatherShape); i++) {
    ASSERT_EQ(g.weather[i * 2], 255) << "coverage 1.2 saturates";
    ASSERT_EQ(g.weather[i * 2 + 1], 128) << "trunc(0.5 x 255 + 0.5)";
  }
  // The weather bytes saturate, but the largest coverage is kept unclamped, above the 1 that
  // generated noise can reach.
  EXPECT_FLOAT_EQ(g.maxCoverage, 1.2f);
  const std::string text = log.text();
  const size_t at = text.find("CloudV2: gen done in ");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  size_t digits = 0;
  // Skips the 21 characters of the prefix. The time differs from run to run, so only its digits
  // are required and the text after them is compared exactly.
  const std::string ms = line.substr(21);
  while (digits < ms.size() && std::isdigit(static_cast<unsigned char>(ms[digits]))) digits++;
  EXPECT_GT(digits, 0u) << line;
  EXPECT_EQ(ms.substr(digits), " ms (max_cov 1.200)") << line;
}

// --- Curl ---

TEST(CloudV2Curl, ConstantPotentialHasNoFlow) {
  std::vector<float> potential(128 * 128 * 3, 0.75f);
  // Filled with 99, a value the result should not contain, so a byte that was never written fails
  // the check.
  std::vector<int8_t> out(128 * 128 * 4, 99);
  CloudCurlFromPotential(potential.data(), out.data());
  for (int i = 0; i < 128 * 128; i++) {
    ASSERT_EQ(out[i * 4], 0);
    ASSERT_EQ(out[i * 4 + 1], 0);
    ASSERT_EQ(out[i * 4 + 2], 0);
    ASSERT_EQ(out[i * 4 + 3], 127);
  }
}

TEST(CloudV2Curl, ABumpInTheSecondComponentCirclesItAcrossTheEdges) {
  // F2 = 1 at (0, 0) alone: c0 = F2(x, y-1) - F2(x, y+1) and c2 = F2(x+1, y) - F2(x-1, y)
  // are +-1 at the four neighbours (wrapping), so each is scaled to 0.95 x 127.
  std::vector<float> potential(128 * 128 * 3, 0);
  // Index 1 is the second of three components at texel (0, 0).
  potential[1] = 1;
  std::vector<int8_t> out(128 * 128 * 4, 99);
  CloudCurlFromPotential(potential.data(), out.data());
  auto at = [&](int x, int y, int c) { return int(out[(y * 128 + x) * 4 + c]); };
  // At (0, 127) the lower neighbour wraps to y = 0, so c0 = 0 - 1, scaled to -120.65 and rounded
  // to -121. At (127, 0) the right neighbour wraps to x = 0 and c2 is 121.
  struct Case {
    int x, y, c0, c2;
  } cases[] = {{0, 1, 121, 0}, {0, 127, -121, 0}, {1, 0, 0, -121}, {127, 0, 0, 121}, {5, 5, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(at(c.x, c.y, 0), c.c0) << c.x << "," << c.y;
    EXPECT_EQ(at(c.x, c.y, 1), 0) << c.x << "," << c.y;
    EXPECT_EQ(at(c.x, c.y, 2), c.c2) << c.x << "," << c.y;
  }
}

// --- Mip rules ---

TEST(CloudV2Mips, ByteAveragesRoundAsTheRulesSay) {
  // Unsigned is (sum + 2) / 4: 10 gives 3 and 1 gives 0. Signed rounds halves away from zero: a
  // sum of -2 is -0.5 and gives -1, while -1 gives 0.
  struct Case {
    int a, b, c, d, unsigned_result, signed_result;
  } cases[] = {
      {1, 2, 3, 4, 3, 3},  {0, 0, 0, 1, 0, 0},  {0, 0, 1, 1, 1, 1},      {255, 255, 255, 255, 255, -1},
      {-1, 0, 0, 0, -1, 0}, {-1, -1, 0, 0, -1, -1}, {-1, -1, -1, 0, -1, -1}, {-127, -127, -127, -127, -1, -127},
      {127, 127, 127, 127, 127, 127}, {-2, 0, 0, 1, -1, 0},
  };
  for (const Case& c : cases) {
    const int values[4] = {c.a, c.b, c.c, c.d};
    // A negative unsigned result marks a row that has no unsigned case.
    if (c.unsigned_result >= 0) {
      const uint8_t src[4] = {uint8_t(c.a), uint8_t(c.b), uint8_t(c.c), uint8_t(c.d)};  // 2 x 2, one channel
      uint8_t dest = 0;
      MipImageAverage(src, &dest, 2, 1);
      EXPECT_EQ(dest, c.unsigned_result) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
    // Here the inputs decide, not the result, because -1 is also a real signed average. The row of
    // 255s does not fit into int8_t and is skipped.
    if (std::all_of(values, values + 4, [](int v) { return v >= -128 && v <= 127; })) {
      const int8_t src[4] = {int8_t(c.a), int8_t(c.b), int8_t(c.c), int8_t(c.d)};
      int8_t dest = 0;
      MipImageAverageSigned(src, &dest, 2, 1);
      EXPECT_EQ(dest, c.signed_result) << "signed " << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
  }
}

TEST(CloudV2Mips, OccupancyKeepsTheLargestChildAndDilatesAcrossTheEdges) {
  std::vector<uint8_t> src(8 * 8 * 8, 3);
  src[(7 * 8 + 0) * 8 + 1] = 200;  // (1, 0, 7): child of (0, 0, 3)
  std::vector<uint8_t> dest(4 * 4 * 4, 0);
  MipVolumeMaxDilate(src.data(), dest.data(), 8);
  for (int z = 0; z < 4; z++)
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        // Spreads the 200 at (0, 0, 3) by one texel each way: x and y reach 3, 0 and 1, z reaches
        // 2, 3 and 0. That makes 27 of the 64 texels.
        const bool near = (x == 3 || x <= 1) && (y == 3 || y <= 1) && (z == 0 || z >= 2);  // wraps at the edges
        EXPECT_EQ(dest[(z * 4 + y) * 4 + x], near ? 200 : 3) << x << "," << y << "," << z;
      }
}

TEST(CloudV2Mips, VolumesAverageTheirEightChildrenPerChannel) {
  std::vector<Half> src(2 * 2 * 2 * 4);
  for (int i = 0; i < 8; i++)
    for (int c = 0; c < 4; c++) src[i * 4 + c] = Half(float(i * (c + 1)));
  Half dest[4];
  MipVolumeAverage(src.data(), dest, 2);
  for (int c = 0; c < 4; c++) EXPECT_EQ(dest[c].toFloat(), 3.5f * (c + 1)) << c;
}

// --- Cancelling ---

TEST(CloudV2Cancel, ACancelBeforeTheStartWritesNothing) {
  CloudV2Gen gen(5, {}, nullptr);
  // A known pattern in the buffers lets the test tell bytes that were written from bytes that were
  // not.
  std::memset(gen.base, 0xAB, size_t(CloudChainBytes(CloudBaseShape)));
  std::memset(gen.occupancy, 0xAB, size_t(CloudChainBytes(CloudOccupancyShape)));
  std::memset(gen.curl, 0xAB, size_t(CloudChainBytes(CloudCurlShape)));
  gen.cancel.store(1);
  // Called directly, so the generation has returned by the time the buffers are checked.
  CloudV2Gen::GenQueued(gen, nullptr, 0);
  EXPECT_EQ(gen.done.load(), 0);
  auto untouched = [](const void* p, int64_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::all_of(b, b + n, [](uint8_t v) { return v == 0xAB; });
  };
  EXPECT_TRUE(untouched(gen.base, CloudChainBytes(CloudBaseShape)));
  EXPECT_TRUE(untouched(gen.occupancy, CloudChainBytes(CloudOccupancyShape)));
  EXPECT_TRUE(untouched(gen.curl, CloudChainBytes(CloudCurlShape)));
}

// Holds the first `hold` base slices that start until released, recording every start.
struct SliceGate {
  // Guards started and released, which the worker threads and the test's thread both use.
  std::mutex lock;
  std::condition_variable changed;
  std::set<int> started;
  bool released = false;
  // The hook is a plain function pointer without a context argument, so it finds the gate here.
  static SliceGate* current;

  static void Hook(int stage, int index) {
    SliceGate& g = *current;
    std::unique_lock<std::mutex> h(g.lock);
    // Stage 0 is the base; slices of other stages pass without being recorded or held.
    if (stage != 0) return;
    g.started.insert(index);
    g.changed.notify_all();
    // Waiting gives up the lock, so other slices can record their start meanwhile. Once released
    // is set, later slices go straight through.
    g.changed.wait(h, [&] { return g.released; });
  }
  void waitStarted(int n) {
    std::unique_lock<std::mutex> h(lock);
    // Limited to 60 seconds, so a generation that never starts enough slices fails instead of
    // hanging.
    ASSERT_TRUE(changed.wait_for(h, std::chrono::seconds(60), [&] { return int(started.size()) >= n; }));
  }
  void release() {
    std::lock_guard<std::mutex> h(lock);
    released = true;
    changed.notify_all();
  }
};
SliceGate* SliceGate::current = nullptr;

class CloudV2CancelMidBase : public ::testing::Test {
 protected:
  void SetUp() override {
    pool.create(false, 4, 0, "OV.CloudCut");
    // Set before the hook is installed, because the hook reads it without checking for null.
    SliceGate::current = &gate;
    CloudV2SliceHook = SliceGate::Hook;
  }
  void TearDown() override {
    // The hook goes first, then the pool; the gate is a member and outlives both.
    CloudV2SliceHook = nullptr;
    pool.del();
  }
  Threads pool;
  SliceGate gate;
};

TEST_F(CloudV2CancelMidBase, SlicesNotStartedWriteNothingAndDoneStaysZero) {
  CloudV2Gen gen(9, {}, &pool);
  const size_t slice_bytes = 128 * 128 * 4 * sizeof(Half);
  std::memset(gen.base, 0xAB, size_t(CloudChainBytes(CloudBaseShape)));
  std::memset(gen.detail, 0xAB, size_t(CloudChainBytes(CloudDetailShape)));
  // Runs on a thread of its own because the call cannot return while its slices are held, and the
  // test needs its thread to open the gate.
  std::thread runner([&] { CloudV2Gen::GenQueued(gen, nullptr, 0); });
  gate.waitStarted(4);
  // The cancel must come before the release; otherwise freed workers could start further slices
  // and the count below would not hold.
  gen.cancel.store(1);
  gate.release();
  runner.join();
  EXPECT_EQ(gen.done.load(), 0);
  std::set<int> started;
  {
    std::lock_guard<std::mutex> h(gate.lock);
    started = gate.started;
  }
  EXPECT_LE(started.size(), 5u) << "only the slices held when the cancel came (four workers and the caller)";
  for (int z = 0; z < 128; z++) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(gen.base) + z * slice_bytes;
    const bool untouched = std::all_of(b, b + slice_bytes, [](uint8_t v) { return v == 0xAB; });
    // Checks both directions: a slice that had started is still written after the cancel, and one
    // that had not keeps the pattern.
    EXPECT_EQ(untouched, !started.count(z)) << "slice " << z;
  }
  const uint8_t* d = reinterpret_cast<const uint8_t*>(gen.detail);
  // The detail stage comes after the base, so the cancel must keep it from writing at all.
  EXPECT_TRUE(std::all_of(d, d + CloudChainBytes(CloudDetailShape), [](uint8_t v) { return v == 0xAB; }));
}

TEST_F(CloudV2CancelMidBase, DelReturnsOnlyAfterTheRunningSlices) {
  CloudV2 clouds;
  clouds.flags[3] = 1;
  static int resets;
  // Set here and not only at the definition, since a static keeps its value if the test is
  // repeated in one process.
  resets = 0;
  void (*const bound)() = CloudV2EnvironmentReset;
  CloudV2EnvironmentReset = [] { resets++; };
  clouds.generate(11, {}, &pool);
  gate.waitStarted(4);
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    // The delay gives del time to arrive and block while the slices are held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the gate opens: if del returned while slices were still held, the check after it
    // would read false.
    released = true;
    gate.release();
  });
  clouds.del();
  EXPECT_TRUE(released) << "del waited for the held slices";
  releaser.join();
  CloudV2EnvironmentReset = bound;
  EXPECT_EQ(clouds.generator, nullptr);
  EXPECT_EQ(resets, 1);
  std::lock_guard<std::mutex> h(gate.lock);
  EXPECT_LE(gate.started.size(), 4u) << "four workers, one of them running the generation";
}

TEST(CloudV2Del, ClearsTheMarkedFieldsAndKeepsTheRest) {
  CloudV2 c;
  for (uint8_t& f : c.flags) f = 1;
  c.reserved0[0] = c.reserved0[1] = c.reserved0[2] = c.reserved0[3] = 2;
  c.spare = 3;
  c.switchA = c.switchB = 4;
  c.layerTop = 5;
  // In use: del first undoes an applied environment (here only the clouds' part).
  Clouds.saved = 1;
  // A resolution that can be recognised: del swaps the saved settings back in, so 33 must appear
  // in Clouds.
  Clouds.savedCopy.volumeResolution = 33;
  const int32_t resolution = Clouds.volumeResolution;
  c.del();
  EXPECT_EQ(Clouds.saved, 0);
  EXPECT_EQ(Clouds.volumeResolution, 33);
  // Clouds is global. This second swap brings back its own values, which del had left in the saved
  // copy, and the copy is then cleared.
  Clouds.swapSaved();
  Clouds.savedCopy = CloudsSaved();
  EXPECT_EQ(Clouds.volumeResolution, resolution);
  // Flags 0, 3 and 4 are cleared by del, 1 and 2 survive.
  const uint8_t flags[5] = {0, 1, 1, 0, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(c.flags[i], flags[i]) << i;
  EXPECT_EQ(c.reserved0[2], 0);
  EXPECT_EQ(c.reserved0[3], 2);
  EXPECT_EQ(c.spare, 0u);
  EXPECT_EQ(c.switchA, 4);
  EXPECT_EQ(c.switchB, 0);
  EXPECT_EQ(c.layerTop, 5);
  EXPECT_FALSE(CloudV2ViewStatesValid);
  EXPECT_EQ(CloudV2ViewStates().elms(), 0);
}

TEST_F(CloudV2Generation, UploadWaitsForDoneThenFillsTheFiveImages) {
  CloudV2 clouds;
  EXPECT_FALSE(clouds.upload()) << "nothing generated";
  CloudV2Overrides o;
  o.base = o.detail = o.coverage = o.type = 0.5f;
  clouds.generate(1, o, &pool4);
  WaitDone(clouds);
  ASSERT_TRUE(clouds.upload());
  // A successful upload gives up the generator together with its buffers.
  EXPECT_EQ(clouds.generator, nullptr);
  const int sides[5][3] = {{128, 128, 128}, {32, 32, 32}, {32, 32, 32}, {256, 256, 1}, {128, 128, 1}};
  // A full chain has log2(side) + 1 levels: 256 gives 9, 128 gives 8 and 32 gives 6.
  const int mips[5] = {8, 6, 6, 9, 8};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(clouds.images[i].size, VecI(sides[i][0], sides[i][1], sides[i][2])) << i;
    EXPECT_EQ(clouds.images[i].mips, mips[i]) << i;
  }
  clouds.del();
  for (const Image& i : clouds.images) EXPECT_FALSE(i.is());
}

}  // namespace
}  // namespace ovtest
