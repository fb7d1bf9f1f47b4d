// Environment files: every version and block sub-version by what it stores
// (from the byte builder), the clamps of the weather block, the writer read
// back, cuts at every offset, names and UIDs checked against the file, and
// loading with images beside the file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "engine/scene/environment.h"
#include "engine/scene/weather.h"
#include "tests/support/env_bytes.h"
#include "tools/gamedata/env_writer.h"

namespace ovtest {
namespace {
using namespace OV;
using env_bytes::Bytes;
using env_bytes::EnvRecipe;

// Goes straight to ReadEnvironment and gives the caller the names and the sun UID as stored, for
// the tests that look at them rather than at loaded images.
bool Read(Environment& e, const Bytes& b, EnvironmentNames& names) {
  File f(b.data(), int(b.size()));
  return ReadEnvironment(f, e, names);
}

// Goes through Environment::load, so the result also shows what a load does beyond parsing: images
// attached on success, defaults put back on failure. The stored names aren't returned; use Read
// for those.
bool Load(Environment& e, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return e.load(f, Str());
}

// Writes into memory blocks, then goes back to position 0, since the writer leaves the position at
// the end and the read would find nothing there. The check is EXPECT because gtest's ASSERT macros
// can't be used in a function that returns a value.
Bytes Written(const Environment& e, const EnvironmentNames& names) {
  File f;
  f.openWriteMemBlocks(256);
  EXPECT_TRUE(WriteEnvironment(f, e, names));
  f.pos(0);
  Bytes b(size_t(f.size()));
  f.get(b.data(), int(b.size()));
  return b;
}

// Field by field: the records have padding.
bool Same(const EnvAtmosphere& a, const EnvAtmosphere& b) {
  // The arrays are compared by their bits, not as floats: 0 and -0 count as different, while two
  // NaNs with the same bits count as equal.
  return a.enabled == b.enabled && !std::memcmp(a.values, b.values, sizeof(a.values)) &&
         !std::memcmp(a.vecs, b.vecs, sizeof(a.vecs)) && !std::memcmp(a.lutSizes, b.lutSizes, sizeof(a.lutSizes));
}

// Whether every stored field equals the defaults, with no image.
bool AtDefaults(const Environment& e) {
  // The reference is a freshly constructed environment, so this follows a change of the defaults
  // by itself. The Defaults test is what pins actual numbers.
  const Environment d;
  // The byte counts passed below are the fields' float counts times four: 12 for three floats, 16
  // for four, 36 for nine. A field that changes its type needs its count changed too.
  auto same = [](const void* a, const void* b, size_t n) { return !std::memcmp(a, b, n); };
  bool ok = e.ambient.enabled == d.ambient.enabled && same(&e.ambient.color, &d.ambient.color, 12) &&
            same(&e.ambient.nsColor, &d.ambient.nsColor, 12) && e.clouds.enabled == d.clouds.enabled &&
            e.clouds.verticalScale == d.clouds.verticalScale && e.fog.enabled == d.fog.enabled &&
            e.fog.density == d.fog.density && e.sky.enabled == d.sky.enabled &&
            e.sky.atmosphereFlag == d.sky.atmosphereFlag && e.sky.fraction == d.sky.fraction &&
            same(&e.sky.horizonColor, &d.sky.horizonColor, 16) && same(&e.sky.orn, &d.sky.orn, 36) &&
            Same(e.sky.atmosphere, d.sky.atmosphere) && e.sun.enabled == d.sun.enabled &&
            e.sun.secondByte == d.sun.secondByte && same(&e.sun.direction, &d.sun.direction, 12) &&
            same(&e.weather, &d.weather, sizeof(EnvWeather));
  for (int i = 0; i < 4; i++)
    ok = ok && e.clouds.layers[i].scale == d.clouds.layers[i].scale && !e.clouds.layers[i].image;
  // An image still held counts as a difference, so a failed load that resets the numbers but keeps
  // a reference is caught here as well.
  return ok && !e.sky.image && !e.sky.image2 && !e.sun.image;
}

// --- Defaults ---

TEST(Environment, Defaults) {
  // Literal numbers on purpose: AtDefaults compares one constructed environment with another, so
  // it would not notice a default that changed. Here such a change fails.
  const Environment e;
  EXPECT_EQ(e.clouds.layers[0].scale, 5.0f / 14);
  EXPECT_EQ(e.clouds.layers[3].velocity.x, 0.004f);
  // The default is given as linear light and stored as sRGB: 0.093 becomes about 0.337. The fog
  // colour below goes the other way, sRGB 0.5 to about 0.214. Both pass through a conversion,
  // hence a tolerance instead of equality.
  EXPECT_NEAR(e.sky.horizonColor.x, LinearToSRGB(0.093f), 1e-6f);
  EXPECT_EQ(e.sky.horizonColor.w, 1);
  EXPECT_EQ(e.sky.atmosphere.values[0], 6360);
  EXPECT_EQ(e.sky.atmosphere.lutSizes[1], 108);
  EXPECT_EQ(e.sky.atmosphere.vecs[4].y, 1);
  // The weather: 0, 1, 1, 1, 1, 1, 0 and preset 0's byte; value 0 = 0, then preset 0.
  const uint8_t header[8] = {0, 1, 1, 1, 1, 1, 0, 0};
  EXPECT_EQ(std::memcmp(e.weather.header, header, 8), 0);
  const float values[19] = {0, 0, 0.2f, 0.5f, 1, 0, 0, 0, 0.1f, 0, 2, 0.2f, 0, 0, 1, 1, 1, 1, 0};
  for (int i = 0; i < 19; i++) EXPECT_EQ(e.weather.values[i], values[i]) << i;
  // FogSettings is a global, not part of e, so this also relies on no earlier test in the same
  // process having left another colour in it.
  EXPECT_NEAR(FogSettings.color.x, SRGBToLinear(0.5f), 1e-7f);
}

// --- Versions and sub-versions ---

TEST(EnvironmentFile, VersionsAndSubVersionsByTable) {
  // Each row changes the default recipe in one respect and says whether the result must load. The
  // lambdas capture nothing, which lets them convert to the plain function pointer.
  struct Case {
    const char* what;
    void (*change)(EnvRecipe&);
    bool ok;
  } cases[] = {
      {"v2", [](EnvRecipe&) {}, true},
      {"v1", [](EnvRecipe& s) { s.version = 1; }, true},
      {"v0 legacy 0", [](EnvRecipe& s) { s.version = 0, s.legacy = 0; }, true},
      {"v0 legacy 1", [](EnvRecipe& s) { s.version = 0, s.legacy = 1; }, true},
      {"v0 legacy 2", [](EnvRecipe& s) { s.version = 0, s.legacy = 2; }, true},
      {"v0 legacy 3", [](EnvRecipe& s) { s.version = 0, s.legacy = 3; }, true},
      {"v0 legacy 4", [](EnvRecipe& s) { s.version = 0, s.legacy = 4; }, true},
      {"v0 legacy 5", [](EnvRecipe& s) { s.version = 0, s.legacy = 5; }, false},
      {"v3", [](EnvRecipe& s) { s.version = 3; }, false},
      {"v128 (two bytes)", [](EnvRecipe& s) { s.version = 128; }, false},
      {"ambient 0", [](EnvRecipe& s) { s.ambient = 0; }, true},
      {"ambient 2", [](EnvRecipe& s) { s.ambient = 2; }, false},
      {"clouds 1", [](EnvRecipe& s) { s.clouds = 1; }, false},
      {"fog 1", [](EnvRecipe& s) { s.fog = 1; }, false},
      {"sky 0", [](EnvRecipe& s) { s.sky = 0; }, true},
      {"sky 2", [](EnvRecipe& s) { s.sky = 2; }, false},
      {"atmosphere 0", [](EnvRecipe& s) { s.atmosphere = 0; }, true},
      {"atmosphere 2", [](EnvRecipe& s) { s.atmosphere = 2; }, false},
      {"sun 0", [](EnvRecipe& s) { s.sun = 0; }, true},
      {"sun 2", [](EnvRecipe& s) { s.sun = 2; }, false},
      {"weather 1", [](EnvRecipe& s) { s.weather = 1; }, false},
  };
  for (const Case& c : cases) {
    // A new recipe and a new environment for each row, so that neither a changed version nor a
    // loaded value carries over into the next.
    EnvRecipe s;
    c.change(s);
    Environment e;
    EXPECT_EQ(Load(e, env_bytes::Build(s)), c.ok) << c.what;
    // The fog density serves as a probe: if a block stored before it were read with the wrong
    // size, other bytes would land here. The unbraced if and else is fine, as gtest's macros are
    // built to stand in one.
    if (c.ok) EXPECT_EQ(e.fog.density, s.fogDensity) << c.what << ": the blocks after it are where they belong";
    else EXPECT_TRUE(AtDefaults(e)) << c.what << ": a failure leaves the defaults";
  }
}

TEST(EnvironmentFile, WhatEachSubVersionStores) {
  {
    // The colour is still read from the file, while nsColor has to be filled in by the reader.
    EnvRecipe s;
    s.ambient = 0;
    Environment e;
    ASSERT_TRUE(Load(e, env_bytes::Build(s)));
    EXPECT_EQ(e.ambient.color.z, 0.3f);
    EXPECT_EQ(e.ambient.nsColor.x, 0) << "sub-version 0 has no ns colour";
  }
  {
    EnvRecipe s;  // v0: the legacy block is skipped (sub-version 2: 17 bytes)
    s.version = 0, s.legacy = 2;
    Environment e;
    ASSERT_TRUE(Load(e, env_bytes::Build(s)));
    EXPECT_EQ(e.clouds.verticalScale, 1.5f);
    // Entry 10 is also 2 in the table of the Defaults test.
    EXPECT_EQ(e.weather.values[10], 2) << "before version 2 the weather is preset 0";
  }
  {
    // Version 1 has no weather block, so the weather must match the defaults byte for byte, while
    // the sun's value shows that the blocks which are stored were still read.
    EnvRecipe s;
    s.version = 1;
    Environment e;
    ASSERT_TRUE(Load(e, env_bytes::Build(s)));
    const Environment d;
    EXPECT_EQ(std::memcmp(&e.weather, &d.weather, sizeof(EnvWeather)), 0);
    EXPECT_EQ(e.sun.secondByte, 200) << "the rest loads";
  }
  {
    // With sky sub-version 0 the atmosphere comes from the defaults (6360, as the Defaults test
    // pins it), but the fraction is still taken from the file.
    EnvRecipe s;
    s.sky = 0;
    Environment e;
    ASSERT_TRUE(Load(e, env_bytes::Build(s)));
    EXPECT_EQ(e.sky.atmosphereFlag, 0);
    EXPECT_EQ(e.sky.atmosphere.values[0], 6360) << "the Earth defaults";
    EXPECT_EQ(e.sky.fraction, 0.6f);
  }
  {
    // Atmosphere sub-version 0 supplies the vectors up to index 3; the reader fills in the last
    // two, (0, 1, 0) at index 4 and zero at index 5.
    EnvRecipe s;
    s.atmosphere = 0;
    Environment e;
    ASSERT_TRUE(Load(e, env_bytes::Build(s)));
    EXPECT_EQ(e.sky.atmosphere.values[0], 6000);
    EXPECT_EQ(e.sky.atmosphere.vecs[3].x, 3);
    EXPECT_EQ(e.sky.atmosphere.vecs[4].y, 1) << "the fifth becomes (0, 1, 0)";
    EXPECT_EQ(e.sky.atmosphere.vecs[5].x, 0);
    EXPECT_EQ(e.sky.atmosphere.lutSizes[2], 8);
    // The same environment is loaded again, so sub-version 1 must overwrite the two vectors that
    // the first load had filled in.
    s.atmosphere = 1;
    ASSERT_TRUE(Load(e, env_bytes::Build(s)));
    EXPECT_EQ(e.sky.atmosphere.vecs[4].x, 0.5f);
    EXPECT_EQ(e.sky.atmosphere.vecs[5].z, 9);
  }
  {
    EnvRecipe s;
    s.sun = 0;
    Environment e;
    ASSERT_TRUE(Load(e, env_bytes::Build(s)));
    EXPECT_EQ(e.sun.secondByte, 200) << "the second byte is ignored, the third read as it";
    EXPECT_EQ(e.sun.params[2], 3);
    EXPECT_EQ(e.sun.imageColor.w, 1);
  }
}

// The rows show different limits by index: 1 and 12 stop at 1, so 1.5 and 2 both become 1; 0, 4,
// 11 and 15 stop at 0 from below; 7 and 9 keep negative numbers, and 18 keeps 8. NaN becomes 0
// even at 7, which has no lower limit at 0. Since NaN equals nothing, EXPECT_EQ would fail if one
// got through.
TEST(EnvironmentFile, WeatherClampsByTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int at;
    float in, out;
  } cases[] = {
      {1, 1.5f, 1}, {0, -2, 0}, {0, nan, 0}, {4, -1, 0}, {7, -3, -3}, {7, nan, 0},   {9, -5, -5},
      {12, 2, 1},   {14, nan, 0}, {15, -1, 0}, {18, 8, 8}, {18, nan, 0}, {11, -0.5f, 0}, {3, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    EnvRecipe s;
    s.values[c.at] = c.in;
    Environment e;
    ASSERT_TRUE(Load(e, env_bytes::Build(s)));
    EXPECT_EQ(e.weather.values[c.at], c.out) << "value " << c.at << " from " << c.in;
  }
  EnvRecipe s;
  // Two header bytes have upper limits: 9 comes back as 7 in byte 6, and 5 as 2 in byte 7. Byte 0
  // is 0 by default, so the 1 expected below shows that the header was really read from the file.
  s.header[6] = 9, s.header[7] = 5;
  Environment e;
  ASSERT_TRUE(Load(e, env_bytes::Build(s)));
  EXPECT_EQ(e.weather.header[6], 7);
  EXPECT_EQ(e.weather.header[7], 2);
  EXPECT_EQ(e.weather.header[0], 1);
}

// --- Bad input ---

TEST(EnvironmentFile, EveryCutFailsWithDefaultsAndNoImage) {
  // Accepts every name, so the images named in the recipe can be referenced without files on disk.
  ImageCache().setLoader([](void*, const Str&, void*) { return true; }, nullptr);
  EnvRecipe s;
  s.layerImage[1] = "cloud.img";
  s.skyImage[0] = "box.img";
  s.sunUid = {1, 2, 3, 4};
  const Bytes full = env_bytes::Build(s);
  // Taken before the first load, so the count at the end is compared with what the cache held
  // without this test's images.
  const int held = ImageCache().elms();  // what other holders keep
  Environment e;
  // The full file goes first so that the cut at 0 meets an environment with values and images to
  // clear. Later cuts start from the defaults that the previous one left.
  ASSERT_TRUE(Load(e, full));
  EXPECT_TRUE(e.clouds.layers[1].image);
  EXPECT_TRUE(e.sky.image);
  EXPECT_TRUE(e.sun.image) << "by UID";
  // Runs over every proper prefix, from no bytes to one byte short of the whole. ASSERT stops at
  // the first bad offset instead of reporting each one after it.
  for (size_t n = 0; n < full.size(); n++) {
    const Bytes cut(full.begin(), full.begin() + long(n));
    ASSERT_FALSE(Load(e, cut)) << "cut at " << n;
    ASSERT_TRUE(AtDefaults(e)) << "cut at " << n;
  }
  EXPECT_EQ(ImageCache().elms(), held) << "no image reference is held";
  // The cache is shared by the whole process, so the accepting loader must not stay for the tests
  // that follow.
  ImageCache().setLoader(nullptr, nullptr);
}

TEST(EnvironmentFile, NamesAndIdsAreCheckedAgainstTheFile) {
  // The longest name accepted is 1023 units, checked for sky, cloud and sun names. The last row
  // claims 16 UID bytes but supplies none; it also picks version 1, because in version 2 the
  // weather block would follow and its bytes could be taken for the UID.
  struct Case {
    const char* what;
    void (*change)(EnvRecipe&);
    bool ok;
  } cases[] = {
      {"a name of 1023 units", [](EnvRecipe& s) { s.skyImage[1] = std::string(1023, 'a'); }, true},
      {"a name of 1024 units", [](EnvRecipe& s) { s.skyImage[1] = std::string(1024, 'a'); }, false},
      {"a cloud name of 5000 units", [](EnvRecipe& s) { s.layerImage[3] = std::string(5000, 'b'); }, false},
      {"a sun name of 1024 units", [](EnvRecipe& s) { s.sun = 0, s.sunImage = std::string(1024, 'c'); }, false},
      {"a UID of 16 bytes", [](EnvRecipe& s) { s.sunUid.assign(16, 0); }, true},
      {"a UID of 16 bytes past the end", [](EnvRecipe& s) { s.sunUidLength = 16, s.version = 1; }, false},
  };
  for (const Case& c : cases) {
    EnvRecipe s;
    c.change(s);
    Environment e;
    EnvironmentNames names;
    EXPECT_EQ(Read(e, env_bytes::Build(s), names), c.ok) << c.what;
  }
  // A length past the end of the file.
  EnvRecipe s;
  s.skyImage[0] = "abc";
  Bytes b = env_bytes::Build(s);
  // The stored form of the name: a four-byte length, lowest byte first, then the letters. The
  // explicit 7 is needed because the string holds zero bytes. Searching for it keeps the test free
  // of a fixed offset into the file.
  const std::string pattern = std::string("\x03\0\0\0abc", 7);
  auto at = std::search(b.begin(), b.end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, b.end());
  // The length becomes 0x7FFFFFFF, or 2147483647, the largest positive 32-bit int. It isn't
  // negative, so it has to be turned down for its size, and adding it to a position could overflow
  // an int.
  at[0] = 0xFF, at[1] = 0xFF, at[2] = 0xFF, at[3] = 0x7F;
  Environment e;
  EnvironmentNames names;
  EXPECT_FALSE(Read(e, b, names));
}

// A sun UID's length byte above 16 names no image, and the load goes on:
// 255 is an old record that named the asset (skipped), 17 .. 254 stand alone.
TEST(EnvironmentFile, ASunUidLongerThanSixteenIsTheZeroUid) {
  // The payload is what follows the length byte. Lengths 17 and 254 have none, so a reader that
  // skipped that many bytes would eat into the weather. After 255 comes a name with its own
  // length, 3 and three letters or just 0, and this must be skipped.
  struct Case {
    const char* what;
    int length;
    std::vector<uint8_t> payload;
  } cases[] = {
      {"a length of 17", 17, {}},
      {"a length of 254", 254, {}},
      {"an old name record", 255, {3, 's', 'u', 'n'}},
      {"an old empty name record", 255, {0}},
  };
  // The same recipe without the odd UID gives the weather to expect; a reader that consumed too
  // many or too few bytes at the UID would get other values.
  EnvRecipe plain;
  Environment expected;
  EnvironmentNames plain_names;
  ASSERT_TRUE(Read(expected, env_bytes::Build(plain), plain_names));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvRecipe s;
    s.sunUid = c.payload;
    s.sunUidLength = c.length;
    Environment e;
    EnvironmentNames names;
    // Starts as a nonzero UID, so the check below passes only if the reader wrote the zero UID
    // itself.
    names.sunId = UID(1, 2, 3, 4);
    ASSERT_TRUE(Read(e, env_bytes::Build(s), names));
    EXPECT_TRUE(names.sunId == UID()) << "the zero UID";
    EXPECT_EQ(std::memcmp(&e.weather, &expected.weather, sizeof(EnvWeather)), 0) << "the weather after it";
  }
  // Files written that way, whole.
  for (const char* name : {"uid17.envy", "uid255.envy"}) {
    SCOPED_TRACE(name);
    File f;
    // These bytes come from disk and not from the builder, so a mistake shared by builder and
    // reader would still show. The path starts at the source directory, which makes the test
    // independent of where it is run.
    ASSERT_TRUE(f.openReadOS(Str((std::string(OV_SOURCE_DIR) + "/tests/engine/scene/fixtures/" + name).c_str())));
    Environment e;
    EnvironmentNames names;
    EXPECT_TRUE(ReadEnvironment(f, e, names));
    EXPECT_TRUE(names.sunId == UID());
  }
}

// --- The writer ---

TEST(EnvironmentFile, TheWriterReadsBackFieldForField) {
  // Each of the six blocks gets at least one value set by hand, so a field written at the wrong
  // place or left out shows up in the comparison.
  Environment e;
  e.ambient.nsColor = Vec(0.1f, 0.2f, 0.3f);
  e.clouds.layers[2].color = Vec4(0.5f, 0.25f, 0.125f, 0.75f);
  e.fog.second = 1;
  e.sky.atmosphereFlag = 1;
  e.sky.atmosphere.values[17] = 42;
  e.sky.atmosphere.vecs[5] = Vec(1, 2, 3);
  e.sun.params[1] = 0.6f;
  // Both weather values lie within what the reader accepts: entry 18 has no upper limit at 5, and
  // header byte 7 may go up to 2. A value outside would come back clamped and the comparison would
  // fail.
  e.weather.values[18] = 5;
  e.weather.header[7] = 1;
  EnvironmentNames names;
  // The writer takes names from this struct, not from the images in e. Using cloud slot 0 but sky
  // slot 1 makes a mix-up of slots visible.
  names.clouds[0] = "c0.img";
  names.sky[1] = "second.img";
  names.sunId = UID(7, 0, 0, 9);
  const Bytes b = Written(e, names);
  Environment r;
  EnvironmentNames got;
  ASSERT_TRUE(Read(r, b, got));
  EXPECT_EQ(r.ambient.enabled, e.ambient.enabled);
  EXPECT_EQ(std::memcmp(&r.ambient.nsColor, &e.ambient.nsColor, 12), 0);
  EXPECT_EQ(std::memcmp(&r.clouds.layers[2].color, &e.clouds.layers[2].color, 16), 0);
  EXPECT_EQ(r.fog.second, 1);
  EXPECT_EQ(r.sky.atmosphereFlag, 1);
  EXPECT_TRUE(Same(r.sky.atmosphere, e.sky.atmosphere));
  EXPECT_EQ(r.sun.params[1], 0.6f);
  EXPECT_EQ(std::memcmp(&r.weather, &e.weather, sizeof(EnvWeather)), 0);
  EXPECT_STREQ(Str8(got.clouds[0]).text(), "c0.img");
  EXPECT_STREQ(Str8(got.sky[1]).text(), "second.img");
  EXPECT_TRUE(got.sunId == names.sunId);
  // The same bytes as the builder makes for the same fields: magic, version 2.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), std::string("ENV\0\x02", 5));
}

// --- Loading with images ---

class EnvironmentFolder : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the template must be a writable array. The second image
  // lies one level above the Env folder, where the environment file will be.
  void SetUp() override {
    char tmpl[] = "/tmp/ov_env_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::create_directories(dir_ + "/Env");
    Image img;
    ASSERT_TRUE(img.create(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(img.save(Str((dir_ + "/Env/sky.img").c_str())));
    ASSERT_TRUE(img.save(Str((dir_ + "/outside.img").c_str())));
  }
  // Environments go before images because they hold references to them, and the folder goes last,
  // once nothing loaded from it remains in the caches.
  void TearDown() override {
    EnvironmentCache().del();
    ImageCache().del();
    std::filesystem::remove_all(dir_);
  }
  // Every call writes the same Env/a.env, so a second save in a test replaces the first file.
  std::string save(const EnvRecipe& s) {
    const std::string path = dir_ + "/Env/a.env";
    const Bytes b = env_bytes::Build(s);
    File f;
    EXPECT_TRUE(f.openWrite(Str(path.c_str())));
    f.put(b.data(), int(b.size()));
    f.del();
    return path;
  }
  std::string dir_;
};

TEST_F(EnvironmentFolder, ImagesResolveBesideTheFileAndUnsafeNamesStayUnset) {
  EnvRecipe s;
  s.skyImage[0] = "sky.img";
  s.skyImage[1] = "../../../../../../../../etc/outside.img";
  // This file really exists, so the layer staying empty comes from the name being refused and not
  // from a missing image.
  s.layerImage[0] = dir_ + "/outside.img";  // absolute
  Environment e;
  // A refused name doesn't fail the load; just that image stays unset.
  ASSERT_TRUE(e.load(Str(save(s).c_str())));
  EXPECT_TRUE(e.sky.image);
  EXPECT_FALSE(e.sky.image2);
  EXPECT_FALSE(e.clouds.layers[0].image);
  // A later failed load leaves no image behind.
  s.version = 3;
  // Version 3 is refused, and e still holds the sky image from the first load, so this shows the
  // reference being dropped.
  EXPECT_FALSE(e.load(Str(save(s).c_str())));
  EXPECT_FALSE(e.sky.image);
  EXPECT_TRUE(AtDefaults(e));
}

TEST_F(EnvironmentFolder, TheCacheLoadsByNameAndAMissingFileFails) {
  EnvRecipe s;
  s.skyImage[0] = "sky.img";
  Environment* e = EnvironmentCache().get(Str(save(s).c_str()).text());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fog.density, s.fogDensity);
  EXPECT_TRUE(e->sky.image);
  // The recipe names a single image, so one element is the whole count.
  EXPECT_EQ(ImageCache().elms(), 1);
  // This gives back the only reference, and the cache deletes the element at once, as the counts
  // below show.
  EnvironmentCache().release(e);
  EXPECT_EQ(EnvironmentCache().elms(), 0);
  EXPECT_EQ(ImageCache().elms(), 0) << "the element's images go with it";
  EXPECT_EQ(EnvironmentCache().get(Str((dir_ + "/none.env").c_str()).text()), nullptr);
  Environment missing;
  // Set to a value other than the default, so the check after the load shows that failing to open
  // the file also resets the environment.
  missing.fog.density = 3;
  EXPECT_FALSE(missing.load(Str((dir_ + "/none.env").c_str())));
  EXPECT_EQ(missing.fog.density, 0.02f);
}

}  // namespace
}  // namespace ovtest
