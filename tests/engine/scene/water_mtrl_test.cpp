// Water materials: every file version by what it stores, the version 7
// writer against the byte builder, names (too long, refused, resolved), the
// last-bound cache, and the waves against a computation of their own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "engine/scene/water.h"
#include "engine/scene/water_mtrl.h"
#include "tests/support/water_mtrl_bytes.h"
#include "tools/gamedata/water_mtrl_writer.h"

namespace ovtest {
namespace {
using namespace OV;
using water_bytes::Bytes;

std::string Narrow(const Str& s) { return Str8(s).text(); }

// Parses the bytes alone: no folder is given and the image names come back in names as text, so
// these tests need no image files.
bool Read(WaterMtrl& m, const Bytes& b, WaterMtrlNames& names) {
  File f(b.data(), int(b.size()));
  return ReadWaterMtrl(f, m, names);
}

// Writes into memory, then rewinds before reading back, since the writer leaves the position at
// the end.
Bytes Written(const WaterMtrl& m, const WaterMtrlNames& names) {
  File f;
  f.openWriteMemBlocks(256);
  EXPECT_TRUE(WriteWaterMtrl(f, m, names));
  f.pos(0);
  Bytes b(size_t(f.size()));
  f.get(b.data(), int(b.size()));
  return b;
}

void ExpectVec(const Vec& got, const float* want, const char* what) {
  EXPECT_FLOAT_EQ(got.x, want[0]) << what;
  EXPECT_FLOAT_EQ(got.y, want[1]) << what;
  EXPECT_FLOAT_EQ(got.z, want[2]) << what;
}

// --- Versions ---

TEST(WaterMtrlFile, EachVersionReadsWhatItStoresAndDefaultsTheRest) {
  const water_bytes::Old o;
  const WaterMtrl defaults;
  // Version 0 has a different layout and a test of its own below.
  for (uint32_t v = 1; v <= 7; v++) {
    SCOPED_TRACE("version " + std::to_string(v));
    WaterMtrl m;
    WaterMtrlNames names;
    ASSERT_TRUE(Read(m, water_bytes::Build(v, o), names));
    for (int i = 0; i < 14; i++) {
      // Version 1 stores t in place of block[3], and the reader turns it into 1 - t. From version
      // 2 on the block is taken as it stands.
      const float want = (v == 1 && i == 3) ? 1 - o.t : o.block[i];
      EXPECT_FLOAT_EQ(m.block[i], want) << "block " << i;
    }
    ExpectVec(m.colorUnderwater, o.colorUnderwater, "colorUnderwater");
    // The depth, shallow, foam, caustic and wave fields are stored from version 4 on. Below that
    // the reader must supply the defaults expected here.
    const bool wave4 = v >= 4;
    EXPECT_FLOAT_EQ(m.colorDepth, wave4 ? o.colorDepth : defaults.colorDepth);
    EXPECT_FLOAT_EQ(m.colorShallow.y, wave4 ? o.colorShallow[1] : defaults.colorShallow.y);
    EXPECT_FLOAT_EQ(m.foamColor.z, wave4 ? o.foamColor[2] : 1);
    EXPECT_FLOAT_EQ(m.causticIntensity, wave4 ? o.causticIntensity : 0.4f);
    EXPECT_EQ(m.waveCount, wave4 ? o.waveCount : 0);
    EXPECT_FLOAT_EQ(m.waveAngle, wave4 ? o.waveAngle : 0);
    // The later fields arrive one version at a time: waveExtra with 5, waveSpeed with 6 and
    // underDensity with 7.
    EXPECT_FLOAT_EQ(m.waveExtra, v >= 5 ? o.waveExtra : 0);
    EXPECT_FLOAT_EQ(m.waveSpeed, v >= 6 ? o.waveSpeed : 1);
    EXPECT_FLOAT_EQ(m.underDensity.x, v >= 7 ? o.underDensity[0] : -1);
    EXPECT_FLOAT_EQ(m.underDensity.y, -1);
    EXPECT_EQ(Narrow(names.color), o.names[0]);
    EXPECT_EQ(Narrow(names.bump), o.names[2]);
  }
}

TEST(WaterMtrlFile, OlderFilesDefaultWhatTheyLackEvenOverAnEarlierLoad) {
  water_bytes::Old o;
  WaterMtrl m;
  WaterMtrlNames names;
  ASSERT_TRUE(Read(m, water_bytes::Build(7, o), names));
  // The same material is read twice on purpose. Version 4 lacks the three later fields, so values
  // left from the version 7 read would show here if the reader merely skipped them.
  ASSERT_TRUE(Read(m, water_bytes::Build(4, o), names));
  EXPECT_FLOAT_EQ(m.waveExtra, 0);
  EXPECT_FLOAT_EQ(m.waveSpeed, 1);
  EXPECT_FLOAT_EQ(m.underDensity.x, -1);
  EXPECT_FLOAT_EQ(m.underDensity.y, -1);
}

TEST(WaterMtrlFile, VersionZeroStoresReciprocalScalesAndSRGBColours) {
  water_bytes::Old o;
  // Powers of two, so the reciprocals are exact: 1 / 0.5 = 2, 1 / 0.25 = 4 and 1 / 2 = 0.5.
  o.block[7] = 0.5f, o.block[8] = 0.25f, o.block[9] = 2;  // the file holds 2, 4 and 0.5
  o.names[2] = "ignored.img";
  WaterMtrl m;
  m.waveCount = 5;  // version 0 starts from the defaults
  WaterMtrlNames names;
  ASSERT_TRUE(Read(m, water_bytes::Build(0, o), names));
  EXPECT_FLOAT_EQ(m.block[7], 0.5f);
  EXPECT_FLOAT_EQ(m.block[8], 0.25f);
  EXPECT_FLOAT_EQ(m.block[9], 2);
  EXPECT_FLOAT_EQ(m.block[5], o.block[5]);
  EXPECT_FLOAT_EQ(m.block[6], o.block[6]);
  EXPECT_FLOAT_EQ(m.block[10], o.block[10]);
  EXPECT_FLOAT_EQ(m.block[13], o.block[13]);
  EXPECT_FLOAT_EQ(m.block[3], 0);     // not in version 0: the default
  EXPECT_FLOAT_EQ(m.block[4], 0.02f);
  // Colours in a version 0 file are sRGB and are converted on reading, while the scalars checked
  // above come through without that conversion.
  EXPECT_FLOAT_EQ(m.block[0], SRGBToLinear(o.block[0]));
  EXPECT_FLOAT_EQ(m.colorUnderwater.z, SRGBToLinear(o.colorUnderwater[2]));
  EXPECT_EQ(m.waveCount, 0);
  EXPECT_EQ(Narrow(names.normal), "nrm.img");
  EXPECT_FALSE(names.bump.is());
}

TEST(WaterMtrlFile, WriterMatchesTheVersionSevenLayout) {
  water_bytes::Old o;
  WaterMtrl m;
  WaterMtrlNames names;
  ASSERT_TRUE(Read(m, water_bytes::Build(7, o), names));
  // Reading and writing back must give the same bytes, which checks the reader and the writer
  // against the builder's layout at once.
  EXPECT_EQ(Written(m, names), water_bytes::Build(7, o));
  // The fixed part ends at offset 146, where the names begin.
  EXPECT_EQ(water_bytes::Build(7, o).size(), 146 + 8 + 8 + 8);
}

TEST(WaterMtrlFile, BadFilesFailAndResetToTheDefaults) {
  const Bytes good = water_bytes::Build(7, water_bytes::Old());
  WaterMtrl defaults;
  // Tries every proper prefix, from no bytes at all to one byte short, so a missing check on any
  // field shows up as a load that succeeds.
  for (size_t cut = 0; cut < good.size(); cut++) {
    WaterMtrl m;
    File f(good.data(), int(cut));
    EXPECT_FALSE(m.load(f, Str())) << cut;
    // 56 bytes are the 14 floats of the block. Comparing them shows that the values read before
    // the cut were put back to the defaults.
    EXPECT_EQ(std::memcmp(m.block, defaults.block, 56), 0) << cut;
    EXPECT_EQ(m.waveCount, 0) << cut;
  }
  // Version 7 is the last one known; 8 is the first that must be refused, and 200 stands well
  // beyond it.
  for (uint8_t version : {8, 9, 200}) {
    Bytes b = good;
    b[0] = version;
    WaterMtrl m;
    File f(b.data(), int(b.size()));
    EXPECT_FALSE(m.load(f, Str())) << int(version);
    EXPECT_FLOAT_EQ(m.colorDepth, 8);
  }
}

TEST(WaterMtrlFile, NameLengthsAreCheckedAndLongNamesFail) {
  WaterMtrl m;
  WaterMtrlNames names;
  for (uint32_t version : {0u, 1u, 7u}) {
    SCOPED_TRACE(version);
    water_bytes::Old o;
    // The limit is tested from both sides: NameMax characters are kept, NameMax + 1 fail, and 1500
    // fail as well. The three versions cover the different file layouts.
    o.names[0] = std::string(WaterMtrl::NameMax, 'a');  // the longest name kept
    ASSERT_TRUE(Read(m, water_bytes::Build(version, o), names));
    EXPECT_EQ(names.color.length(), WaterMtrl::NameMax);
    EXPECT_EQ(Narrow(names.normal), "nrm.img");  // the rest of the file still lines up
    o.names[0] = std::string(WaterMtrl::NameMax + 1, 'a');
    EXPECT_FALSE(Read(m, water_bytes::Build(version, o), names));
    o.names[0] = std::string(1500, 'a');
    EXPECT_FALSE(Read(m, water_bytes::Build(version, o), names));
  }

  // A length the file cannot hold fails before anything is allocated.
  Bytes b = water_bytes::Build(7, water_bytes::Old());
  // Keeps the fixed part and drops the names, so the four bytes added next stand where the first
  // name's length is read.
  b.resize(146);
  for (uint8_t x : {0xBF, 0xFF, 0xFF, 0x7F}) b.push_back(x);
  EXPECT_FALSE(Read(m, b, names));
}

// --- Loading with images ---

class WaterMtrlFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_water_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::create_directories(dir_ + "/Mat");
    Image img;
    ASSERT_TRUE(img.create(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(img.save(Str((dir_ + "/Mat/col.img").c_str())));
    ASSERT_TRUE(img.save(Str((dir_ + "/outside.img").c_str())));
  }
  void TearDown() override {
    // Materials refer to their images, so the material cache is emptied before the image cache.
    // The folder goes last.
    WaterMtrlCache().del();
    ImageCache().del();
    std::filesystem::remove_all(dir_);
  }
  // Writes to the same path each time, so a second call replaces the first file. The file is ended
  // with del before the path is handed back, ready for the caller to load.
  std::string save(const water_bytes::Old& o) {
    const std::string path = dir_ + "/Mat/w.wmtrl";
    const Bytes b = water_bytes::Build(7, o);
    File f;
    EXPECT_TRUE(f.openWrite(Str(path.c_str())));
    f.put(b.data(), int(b.size()));
    f.del();
    return path;
  }
  std::string dir_;
};

TEST_F(WaterMtrlFolder, ImagesResolveBesideTheFileAndUnsafeNamesStayUnset) {
  water_bytes::Old o;
  o.names[0] = "col.img";
  o.names[1] = "../outside.img";  // climbs out of the folder, still inside the data
  o.names[2] = (dir_ + "/outside.img");  // absolute
  WaterMtrl m;
  // The load succeeds although one name is refused: a name outside the rules leaves its own map
  // unset and does not affect the others.
  ASSERT_TRUE(m.load(Str(save(o).c_str())));
  EXPECT_TRUE(m.colorMap);
  EXPECT_TRUE(m.normalMap);
  EXPECT_FALSE(m.bumpMap);

  // Eight steps up from a folder three levels deep, so the name leaves the data however the steps
  // are folded.
  o.names[1] = "../../../../../../../../etc/outside.img";
  WaterMtrl climbing;
  ASSERT_TRUE(climbing.load(Str(save(o).c_str())));
  EXPECT_FALSE(climbing.normalMap);
}

TEST_F(WaterMtrlFolder, TheCacheLoadsByNameAndAMissingFileFails) {
  water_bytes::Old o;
  WaterMtrl* m = WaterMtrlCache().get(Str(save(o).c_str()).text());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->waveCount, o.waveCount);
  // get handed out a counted reference as a plain pointer, so it is given back by hand.
  WaterMtrlCache().release(m);
  WaterMtrl missing;
  // A value other than the default, to show that a load which cannot even open its file still
  // resets the material.
  missing.waveCount = 4;
  EXPECT_FALSE(missing.load(Str((dir_ + "/none").c_str())));
  EXPECT_EQ(missing.waveCount, 0);
}

// --- The last-bound cache ---

TEST(WaterMtrl, GoingAwayOrResettingClearsTheLastBound) {
  {
    // Water keeps a plain pointer to the last bound material. If the destructor did not clear it,
    // a later material at the same address could be taken for one already bound.
    WaterMtrl m;
    Water.lastSet = &m;
  }
  EXPECT_EQ(Water.lastSet, nullptr);
  WaterMtrl kept, other;
  Water.lastSet = &kept;
  other.reset();
  EXPECT_EQ(Water.lastSet, &kept);  // another material's reset leaves it
  kept.reset();
  EXPECT_EQ(Water.lastSet, nullptr);
}

TEST(WaterMtrl, UnderDensityTakesNegativePartsFromDensity) {
  struct Case {
    // Each part is chosen on its own: with a density of (0.3, 0), an under value of (-1, 0.2)
    // takes 0.3 from the density and keeps its own 0.2.
    Vec2 under, want;
  } cases[] = {{{-1, 0.2f}, {0.3f, 0.2f}}, {{-1, -1}, {0.3f, 0}}, {{0.5f, 0}, {0.5f, 0}}};
  for (const Case& c : cases) {
    WaterMtrl m;
    m.underDensity = c.under;
    const Vec2 got = m.underDensityUsed();
    EXPECT_FLOAT_EQ(got.x, c.want.x);
    EXPECT_FLOAT_EQ(got.y, c.want.y);
  }
}

// --- Waves ---

struct RefWave {
  // Kept in double, with a 64-bit speed, so the reference does not share the rounding or the
  // integer range of the engine's own waves.
  double dirX, dirY, amplitude, k, steepness;
  long long speed;
};

// The wave rules worked through in long double, apart from the engine's code.
std::vector<RefWave> Reference(int count, double length, double amplitude, double steep, double angle, double speed) {
  const long double pi = 3.14159265358979323846264338327950288L;
  const int n = count > 8 ? 8 : count;
  std::vector<RefWave> out;
  for (int i = 0; i < n; i++) {
    // Each wave is 2^-0.6, about 0.66, of the one before it, in both length and amplitude.
    const long double g = powl(2.0L, -0.6L * i);
    const long double k = 2 * pi / (g * length);
    // Angular frequency of a deep-water gravity wave, the square root of gravity times wave
    // number.
    const long double w = sqrtl(9.81L * k);
    // The fan is 90 degrees wide and centred on angle, so two waves run at angle - 45 and angle +
    // 45 degrees. One wave takes the lower edge, which also avoids dividing by n - 1 = 0.
    const long double a = count == 1 ? angle - pi / 4 : angle + (long double)i / (n - 1) * pi / 2 - pi / 4;
    // The steepness is shared among the n waves, and the small term keeps the divisor above zero.
    // Since g * k is 2 pi / length, the waves of a set get the same value: 0.6 / (0.5 * 8 * 0.314
    // + 0.0001), about 0.477, for eight waves of length 20 and amplitude 0.5.
    long double s = steep / (g * amplitude * n * k + 0.0001L);
    if (s > 1) s = 1;
    // Adding 0.5 before truncating rounds to nearest. For length 20 and speed 1.5 the first wave
    // has w of about 1.7555, which gives 4526.3 and is stored as 4526.
    out.push_back({double(cosl(a)), double(sinl(a)), double(g * amplitude), double(k), double(s),
                   (long long)truncl(w * (1718.8733L * speed) + 0.5L)});
  }
  return out;
}

TEST(WaterWaves, MatchAnIndependentComputation) {
  // No waves, the single-wave case, the smallest fan, the full eight, and a count above the limit
  // that must be cut to eight.
  for (int count : {0, 1, 2, 8, 12}) {
    SCOPED_TRACE("waveCount " + std::to_string(count));
    WaterMtrl m;
    m.waveCount = uint8_t(count);
    m.waveLength = 20, m.waveAmplitude = 0.5f, m.waveSteepness = 0.6f, m.waveAngle = 0.3f, m.waveSpeed = 1.5f;
    WaterWave waves[WaterWavesMax];
    const int n = WaterWaves(m, waves);
    const std::vector<RefWave> ref = Reference(count, 20, 0.5, 0.6f, 0.3f, 1.5);
    ASSERT_EQ(n, int(ref.size()));
    for (int i = 0; i < n; i++) {
      EXPECT_NEAR(waves[i].dir.x, ref[i].dirX, 1e-6) << i;
      EXPECT_NEAR(waves[i].dir.y, ref[i].dirY, 1e-6) << i;
      EXPECT_NEAR(waves[i].amplitude, ref[i].amplitude, 1e-6) << i;
      // The tolerance is relative because k grows as the waves get shorter. The speed below may
      // differ by one, as float arithmetic can fall on the other side of a rounding step.
      EXPECT_NEAR(waves[i].k, ref[i].k, 1e-6 * ref[i].k) << i;
      EXPECT_NEAR(waves[i].steepness, ref[i].steepness, 1e-5) << i;
      EXPECT_NEAR(double(waves[i].speed), double(ref[i].speed), 1) << i;
    }
  }
}

TEST(WaterWaves, TheFanAndTheSharedBudget) {
  WaterMtrl m;
  // A small steepness matters for the last check: if one wave and two waves both reached the cap
  // of 1, the comparison between them could not show the sharing.
  m.waveCount = 1, m.waveAngle = 1, m.waveSteepness = 0.05f;  // under the cap of 1
  WaterWave one[WaterWavesMax];
  ASSERT_EQ(WaterWaves(m, one), 1);
  EXPECT_NEAR(std::atan2(one[0].dir.y, one[0].dir.x), 1 - M_PI / 4, 1e-6);

  m.waveCount = 2;
  WaterWave two[WaterWavesMax];
  ASSERT_EQ(WaterWaves(m, two), 2);
  EXPECT_NEAR(two[1].amplitude / two[0].amplitude, std::pow(2.0, -0.6), 1e-6);
  EXPECT_NEAR(two[0].k / two[1].k, std::pow(2.0, -0.6), 1e-6);  // the wavelength shrinks likewise
  // A dot product of zero between unit directions means a right angle, the two ends of the fan.
  EXPECT_NEAR(two[0].dir.x * two[1].dir.x + two[0].dir.y * two[1].dir.y, 0, 1e-6);  // 90 degrees apart
  EXPECT_LT(two[0].steepness, one[0].steepness);  // two waves share what one had
}

TEST(WaterWaves, OutOfRangeSettingsAreClampedBeforeConversion) {
  // Converting a NaN, or a float beyond the integer's range, to an integer is undefined in C++, so
  // the speed has to be limited while it is still a float.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float length, amplitude, speed;
    bool zeroSpeed, maxSpeed;
  } cases[] = {
      {"NaN speed", 10, 1, nan, true, false},
      {"negative speed", 10, 1, -3, true, false},
      {"huge speed", 10, 1, 3e38f, false, true},
      {"infinite speed", 10, 1, inf, false, true},
      {"NaN length takes the least", nan, 1, 1, false, false},
      {"zero length takes the least", 0, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    WaterMtrl m;
    m.waveCount = 3, m.waveLength = c.length, m.waveAmplitude = c.amplitude, m.waveSpeed = c.speed;
    WaterWave waves[WaterWavesMax];
    ASSERT_EQ(WaterWaves(m, waves), 3) << c.what;
    for (int i = 0; i < 3; i++) {
      EXPECT_FALSE(std::isnan(waves[i].k)) << c.what;
      EXPECT_GE(waves[i].speed, 0) << c.what;
      if (c.zeroSpeed) {
        EXPECT_EQ(waves[i].speed, 0) << c.what;
      }
      if (c.maxSpeed) {
        EXPECT_EQ(waves[i].speed, std::numeric_limits<int32_t>::max()) << c.what;
      }
    }
    // What remains are the NaN and zero lengths. Both fall back to the least length of 0.01, so
    // the first wave has k = 2 pi / 0.01, about 628.3.
    if (!std::isnan(c.length) && c.length > 0.01f) continue;
    EXPECT_NEAR(waves[0].k, 2 * M_PI / 0.01, 1e-2) << c.what;
  }
}

// --- The grid ---

TEST(WaterGrid, BorderKeepsTheUnitSquareAndTheInteriorSpreads) {
  // The y is flipped first, y' = 1 - y. A point with x or y' at 0 or 1 stays where it is; any
  // other maps to 6 v - 2.5 on both axes. So (0.25, 0.75) has y' = 0.25 and goes to (-1, -1).
  struct Case {
    float x, y;
    Vec2 want;
  } cases[] = {
      {0, 0, {0, 1}},            // a corner: y flipped only
      {1, 0.5f, {1, 0.5f}},      // the right border
      {0.5f, 1, {0.5f, 0}},      // y' = 0: the border
      {0.5f, 0.5f, {0.5f, 0.5f}},  // 6 x 0.5 - 2.5
      {0.25f, 0.75f, {-1, -1}},
      {0.9999f, 0.0001f, {6 * 0.9999f - 2.5f, 6 * 0.9999f - 2.5f}},
  };
  for (const Case& c : cases) {
    const Vec2 got = WaterGridPosition(c.x, c.y);
    EXPECT_NEAR(got.x, c.want.x, 1e-5) << c.x << "," << c.y;
    EXPECT_NEAR(got.y, c.want.y, 1e-5) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace ovtest
