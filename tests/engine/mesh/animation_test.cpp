// Animations: key evaluation (straight line, Catmull-Rom curve, the wrap of a
// looping track and its extrapolation, keys sharing a time, times out of
// order), orientations as two interpolated vectors, scale factors, root
// motion, events, "ANIM" streams of every version from the byte builder, and
// bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/math/curve.h"
#include "engine/mesh/animation.h"
#include "tests/support/anim_bytes.h"

using namespace OV;
namespace ab = anim_bytes;

namespace {

void SetPosKeys(AnimTrack& t, std::initializer_list<std::pair<float, Vec>> keys) {
  t.poss.setNum(int(keys.size()));
  int i = 0;
  for (const auto& [time, v] : keys) t.poss[i++] = {time, v};
}

KeyEvalParams Params(float time, bool loop, bool linear, float length) {
  KeyEvalParams p;
  p.loop = loop;
  p.linear = linear;
  p.length = length;
  p.time = time;
  return p;
}

::testing::AssertionResult Near(const Vec& a, const Vec& b, float eps = 1e-5f) {
  if (Equal(a, b, eps)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

bool Load(Animation& a, const ab::Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return a.load(f);
}

bool Empty(const Animation& a) {
  return !a.bones.elms() && !a.events.elms() && !a.root.orns.elms() && !a.root.poss.elms() && !a.root.scales.elms() &&
         !a.flags && a.length == 0;
}

bool IsIdentity(const Matrix& m) {
  return Equal(m.x, Vec(1, 0, 0)) && Equal(m.y, Vec(0, 1, 0)) && Equal(m.z, Vec(0, 0, 1)) && Equal(m.pos, VecZero);
}

}  // namespace

// --- Key evaluation ---

TEST(AnimKeys, SpansAroundTheTime) {
  const Vec a(0, 0, 0), b(10, 0, 0);
  struct Case {
    const char* what;
    float t;
    bool loop;
    Vec want;
  } cases[] = {
      {"between", 0.5f, false, {5, 0, 0}},
      // Keys at 0 and 1 of length 2: past the last key a loop heads back to the first.
      {"after the last, looping", 1.5f, true, {5, 0, 0}},
      {"after the last", 1.5f, false, b},
      {"far after", 9, false, b},
      {"before the first", -1, false, a},
      {"at a key", 1, true, b},
      // Outside 0..length a loop extrapolates over the wrap: from the key at 1
      // toward the key at 0 with fraction (3 - 1) / 1 = 2, and (1 - 1.5) / 1 = -0.5.
      {"past the length, looping", 3, true, {-10, 0, 0}},
      {"before 0, looping", -1.5f, true, {15, 0, 0}},
      {"past the length", 3, false, b},
  };
  AnimTrack t;
  SetPosKeys(t, {{0, a}, {1, b}});
  for (const Case& c : cases) {
    Vec v;
    ASSERT_TRUE(t.pos(v, Params(c.t, c.loop, true, 2)));
    EXPECT_TRUE(Near(v, c.want)) << c.what;
  }
  // Before the first key of a loop: from the last key over the wrap.
  AnimTrack late;
  SetPosKeys(late, {{0.5f, a}, {1, b}});
  Vec v;
  late.pos(v, Params(0.25f, true, true, 2));
  EXPECT_TRUE(Near(v, b + (a - b) * (1.25f / 1.5f)));
  late.pos(v, Params(0.25f, false, true, 2));
  EXPECT_TRUE(Near(v, a));
  // The curve extrapolates the same way, through the wrap's neighbours.
  AnimTrack curve;
  const Vec k0(0, 0, 0), k1(1, 2, 0), k2(3, 0, 1);
  SetPosKeys(curve, {{0, k0}, {1, k1}, {2, k2}});
  curve.pos(v, Params(4, true, false, 3));  // fraction (4 - 2) / 1 = 2 from k2 to k0
  EXPECT_TRUE(Near(v, Lerp4(k1, k2, k0, k1, 2)));
}

TEST(AnimKeys, EmptyAndSingleKeys) {
  AnimTrack t;
  Vec v(1, 2, 3);
  Orient o(Vec(1, 0, 0), Vec(0, 0, 1));
  EXPECT_FALSE(t.pos(v, Params(0, true, false, 1)));
  EXPECT_EQ(v, VecZero);
  EXPECT_FALSE(t.scale(v, Params(0, true, false, 1)));
  EXPECT_FALSE(t.orn(o, Params(0, true, false, 1)));
  EXPECT_EQ(o.dir, Vec(0, 0, 1));
  EXPECT_EQ(o.perp, Vec(0, 1, 0));
  SetPosKeys(t, {{0.5f, Vec(7, 8, 9)}});
  for (float time : {-1.0f, 0.5f, 3.0f}) {
    ASSERT_TRUE(t.pos(v, Params(time, true, false, 1)));
    EXPECT_EQ(v, Vec(7, 8, 9));
  }
}

TEST(AnimKeys, KeysSharingATimeStartFromTheLast) {
  const Vec a(0, 0, 0), b(1, 0, 0), c(2, 0, 0), d(4, 0, 0);
  AnimTrack t;
  SetPosKeys(t, {{0, a}, {1, b}, {1, c}, {2, d}});
  for (bool linear : {true, false}) {
    Vec v;
    t.pos(v, Params(1, false, linear, 2));
    EXPECT_TRUE(Near(v, c)) << linear;
  }
  Vec v;
  t.pos(v, Params(1.5f, false, true, 2));
  EXPECT_TRUE(Near(v, Vec(3, 0, 0)));
}

TEST(AnimKeys, CurveNeighbours) {
  const Vec k0(0, 0, 0), k1(1, 0, 0), k2(3, 1, 0), k3(6, 0, 2);
  struct Case {
    const char* what;
    bool loop;
    float t;
    Vec p0, p1, p2, p3;
    float s;
  } cases[] = {
      {"inside", false, 1.25f, k0, k1, k2, k3, 0.25f},
      {"first span, no loop", false, 0.5f, k0, k0, k1, k2, 0.5f},
      {"last span, no loop", false, 2.5f, k1, k2, k3, k3, 0.5f},
      // Length 4: the wrap from the key at 3 to the key at 0.
      {"first span, loop", true, 0.5f, k3, k0, k1, k2, 0.5f},
      {"last span, loop", true, 2.5f, k1, k2, k3, k0, 0.5f},
      {"over the wrap", true, 3.5f, k2, k3, k0, k1, 0.5f},
  };
  AnimTrack t;
  SetPosKeys(t, {{0, k0}, {1, k1}, {2, k2}, {3, k3}});
  for (const Case& c : cases) {
    Vec v;
    t.pos(v, Params(c.t, c.loop, false, 4));
    EXPECT_TRUE(Near(v, Lerp4(c.p0, c.p1, c.p2, c.p3, c.s))) << c.what;
  }
}

TEST(AnimKeys, ALastKeyRepeatingTheFirstIsLookedPast) {
  // The key at 3 = length + first time repeats the first: the curve's
  // neighbours skip it, on both sides of the wrap.
  const Vec k0(0, 0, 0), k1(1, 0, 0), k2(3, 0, 0);
  AnimTrack t;
  SetPosKeys(t, {{0, k0}, {1, k1}, {2, k2}, {3, k0}});
  Vec v;
  t.pos(v, Params(0.5f, true, false, 3));
  EXPECT_TRUE(Near(v, Lerp4(k2, k0, k1, k2, 0.5f)));
  t.pos(v, Params(2.5f, true, false, 3));
  EXPECT_TRUE(Near(v, Lerp4(k1, k2, k0, k1, 0.5f)));
}

// Keys out of order or not numbers: between keys the value stays inside them;
// over a loop's wrap it may extrapolate, but stays a number.
TEST(AnimKeys, TimesOutOfOrderStayInsideTheKeys) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  AnimTrack t;
  SetPosKeys(t, {{0, Vec(0, 0, 0)}, {nan, Vec(8, 0, 0)}, {0.5f, Vec(2, 0, 0)}, {0.2f, Vec(5, 0, 0)}, {-3, Vec(1, 0, 0)}});
  for (float length : {1.0f, 0.0f, -2.0f, nan}) {
    for (float time = -2; time <= 3; time += 0.125f) {
      for (bool loop : {false, true}) {
        Vec v;
        ASSERT_TRUE(t.pos(v, Params(time, loop, true, length)));
        const bool inside = loop ? std::isfinite(v.x) : v.x >= 0 && v.x <= 8;
        ASSERT_TRUE(inside && v.y == 0) << time << " " << length << " " << loop << ": " << v.x;
      }
    }
  }
  Vec v;
  EXPECT_TRUE(t.pos(v, Params(nan, true, false, 1)));
}

// --- Orientations ---

// Values worked out by hand from the rule: dir and perp interpolated as two
// vectors, then dir normalised and perp made perpendicular to it and normalised.
TEST(AnimKeys, OrientationsInterpolateDirAndPerpThenOrthonormalise) {
  const Orient up(Vec(0, 0, 1), Vec(0, 1, 0)), right(Vec(1, 0, 0), Vec(0, 1, 0)), back(Vec(0, 0, -1), Vec(0, 1, 0)),
      right_down(Vec(1, 0, 0), Vec(0, 0, -1));
  struct Case {
    const char* what;
    std::vector<Orient> keys;  // at 0, 1, 2, ...
    float t;
    bool linear;
    Vec dir, perp;
  } cases[] = {
      // (0.25, 0, 0.75) normalised; the arc would give (0.3827, 0, 0.9239).
      {"straight, a quarter of the way", {up, right}, 0.25f, true, {0.316228f, 0, 0.948683f}, {0, 1, 0}},
      // dir (0.5, 0, 0.5) -> (0.7071, 0, 0.7071); perp (0, 0.5, -0.5) less its part along
      // dir is (0.25, 0.5, -0.25), normalised.
      {"straight, perp made perpendicular", {up, right_down}, 0.5f, true, {0.707107f, 0, 0.707107f},
       {0.408248f, 0.816497f, -0.408248f}},
      // Weights at 0.25: -0.0703125, 0.8671875, 0.2265625, -0.0234375 over up, up, right, back:
      // dir (0.2265625, 0, 0.8203125) normalised.
      {"curve, first span", {up, right, back}, 0.25f, false, {0.266223f, 0, 0.963908f}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    AnimTrack t;
    t.orns.setNum(int(c.keys.size()));
    for (int k = 0; k < t.orns.elms(); k++) t.orns[k] = {float(k), c.keys[size_t(k)]};
    Orient o;
    ASSERT_TRUE(t.orn(o, Params(c.t, false, c.linear, float(c.keys.size()))));
    EXPECT_TRUE(Near(o.dir, c.dir)) << c.what;
    EXPECT_TRUE(Near(o.perp, c.perp)) << c.what;
    // The matrix takes the same axes: x = perp x dir.
    const Matrix m = t.matrix(Params(c.t, false, c.linear, float(c.keys.size())));
    EXPECT_TRUE(Near(m.z, c.dir)) << c.what;
    EXPECT_TRUE(Near(m.y, c.perp)) << c.what;
    EXPECT_TRUE(Near(m.x, Cross(c.perp, c.dir))) << c.what;
  }
}

TEST(AnimKeys, CurvedOrientationsAreOrthonormal) {
  AnimTrack t;
  t.orns.setNum(3);
  t.orns[0] = {0, Orient(Vec(0, 0, 1), Vec(0, 1, 0))};
  t.orns[1] = {1, Orient(Vec(1, 0, 0), Vec(0, 1, 0))};
  t.orns[2] = {2, Orient(Vec(0, 0, -1), Vec(0, 1, 0))};
  for (float time = 0; time <= 2; time += 0.1f) {
    Orient o;
    t.orn(o, Params(time, true, false, 2));
    EXPECT_NEAR(o.dir.length(), 1, 1e-5f) << time;
    EXPECT_NEAR(o.perp.length(), 1, 1e-5f) << time;
    EXPECT_NEAR(Dot(o.dir, o.perp), 0, 1e-5f) << time;
  }
  // Half a turn apart, the line and the curve through the two keys pass
  // through a zero dir halfway: the arc between them stands in.
  t.orns.setNum(2);
  t.orns[1] = {1, Orient(Vec(0, 0, -1), Vec(0, 1, 0))};
  for (bool linear : {true, false}) {
    Orient o;
    t.orn(o, Params(0.5f, false, linear, 1));
    EXPECT_NEAR(o.dir.length(), 1, 1e-5f) << linear;
    EXPECT_NEAR(o.perp.length(), 1, 1e-5f) << linear;
    EXPECT_NEAR(Dot(o.dir, o.perp), 0, 1e-5f) << linear;
  }
}

// --- Scale ---

TEST(AnimKeys, ScaleFactors) {
  struct Case {
    float stored, factor;
  } cases[] = {{0, 1}, {2, 3}, {-2, 1.0f / 3}, {1, 2}, {-1, 0.5f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ScaleKeyFactor(c.stored), c.factor) << c.stored;
  AnimTrack t;
  t.scales.setNum(1);
  t.scales[0] = {0, Vec(2, 0, -2)};
  SetPosKeys(t, {{0, Vec(1, 2, 3)}});
  const Matrix m = t.matrix(Params(0, false, true, 1));
  EXPECT_TRUE(Near(m.x, Vec(3, 0, 0)));
  EXPECT_TRUE(Near(m.y, Vec(0, 1, 0)));
  EXPECT_TRUE(Near(m.z, Vec(0, 0, 1.0f / 3)));
  EXPECT_EQ(m.pos, Vec(1, 2, 3));
}

// --- Streams ---

namespace {

ab::OrnKey Orn(float time, Vec dir, Vec perp) { return {time, {dir.x, dir.y, dir.z}, {perp.x, perp.y, perp.z}}; }
ab::VecKey V(float time, Vec v) { return {time, {v.x, v.y, v.z}}; }

// Two bones, root motion along x over the length of 2, events out of order.
ab::Animation Recipe() {
  ab::Animation a;
  a.flags = Animation::LOOP;
  a.length = 2;
  a.root.poss = {V(0, Vec(0, 0, 0)), V(2, Vec(4, 0, 0))};
  a.root.recordsA = 1;
  ab::BoneTrack arm;
  arm.name = "LeftArm";
  arm.type = BONE_TYPE_UPPER_ARM;
  arm.typeIndex = -1;
  arm.typeLevel = 2;
  arm.orns = {Orn(0, Vec(0, 0, 1), Vec(0, 1, 0)), Orn(1, Vec(1, 0, 0), Vec(0, 1, 0))};
  arm.poss = {V(0.5f, Vec(1, 2, 3))};
  arm.scales = {V(0.25f, Vec(2, 2, 2))};
  arm.recordsA = 2;
  arm.recordsB = 1;
  ab::BoneTrack head;
  head.name = "Head";
  head.orns = {Orn(0.75f, Vec(0, 1, 0), Vec(0, 0, 1))};
  a.bones = {arm, head};
  a.events = {{"step", 1.5f}, {"start", 0.25f}, {"mid", 1}};
  return a;
}

}  // namespace

TEST(AnimFile, EveryVersionReadsWhatItStores) {
  for (uint32_t v = 0; v <= 11; v++) {
    SCOPED_TRACE("version " + std::to_string(v));
    ab::Animation r = Recipe();
    if (v >= 10) r.rootEnd[9] = 4;  // stored root matrices take the keys' place
    Animation a;
    ASSERT_TRUE(Load(a, ab::Anim(v, r)));
    EXPECT_EQ(a.flags, Animation::LOOP);
    EXPECT_FLOAT_EQ(a.length, 2);
    ASSERT_EQ(a.bones.elms(), 2);
    const AnimBoneTrack& arm = a.bones[0];
    EXPECT_STREQ(arm.name, "LeftArm");
    EXPECT_STREQ(a.bones[1].name, "Head");
    const bool ident = v >= 7;
    EXPECT_EQ(int(arm.type), ident ? BONE_TYPE_UPPER_ARM : 0);
    EXPECT_EQ(int(arm.type_index), ident ? -1 : 0);
    EXPECT_EQ(int(arm.type_level), ident ? 2 : 0);
    ASSERT_EQ(arm.orns.elms(), 2);
    EXPECT_FLOAT_EQ(arm.orns[1].time, 1);
    EXPECT_EQ(arm.orns[1].orn.dir, Vec(1, 0, 0));
    EXPECT_EQ(arm.orns[1].orn.perp, Vec(0, 1, 0));
    ASSERT_EQ(arm.poss.elms(), v >= 1 ? 1 : 0);
    if (v >= 1) {
      EXPECT_EQ(arm.poss[0].pos, Vec(1, 2, 3));
    }
    ASSERT_EQ(arm.scales.elms(), v >= 4 ? 1 : 0);
    if (v >= 4) {
      EXPECT_EQ(arm.scales[0].scale, Vec(2, 2, 2));
    }
    EXPECT_EQ(a.root.poss.elms(), v >= 3 ? 2 : 0);
    // Root motion: from the keys up to version 9, as stored from 10.
    EXPECT_TRUE(IsIdentity(a.root_start));
    EXPECT_TRUE(Near(a.root_delta.pos, v >= 3 ? Vec(4, 0, 0) : VecZero));
    ASSERT_EQ(a.events.elms(), 3);
    if (v == 11) {
      EXPECT_STREQ(a.events[0].name, "step");  // as stored
    } else {
      EXPECT_STREQ(a.events[0].name, "start");  // by time
      EXPECT_STREQ(a.events[1].name, "mid");
      EXPECT_STREQ(a.events[2].name, "step");
    }
  }
}

TEST(AnimFile, NoRootKeysGiveIdentityRootMotion) {
  ab::Animation r = Recipe();
  r.root = ab::Track();
  Animation a;
  ASSERT_TRUE(Load(a, ab::Anim(9, r)));
  EXPECT_TRUE(IsIdentity(a.root_start));
  EXPECT_TRUE(IsIdentity(a.root_end));
  EXPECT_TRUE(IsIdentity(a.root_start_inverse));
  EXPECT_TRUE(IsIdentity(a.root_delta));
}

TEST(AnimFile, EveryTruncationFailsAndLeavesItEmpty) {
  for (uint32_t v : {0u, 2u, 4u, 5u, 7u, 8u, 11u}) {
    const ab::Bytes whole = ab::Anim(v, Recipe());
    for (size_t n = 0; n < whole.size(); n++) {
      Animation a;
      ASSERT_FALSE(Load(a, ab::Bytes(whole.begin(), whole.begin() + long(n)))) << "version " << v << " cut at " << n;
      ASSERT_TRUE(Empty(a));
      ASSERT_TRUE(IsIdentity(a.root_delta));
    }
  }
}

TEST(AnimFile, CountsPastTheBytesLeftFail) {
  struct Case {
    const char* what;
    ab::Bytes bytes;
  } cases[] = {
      {"other magic", {'A', 'N', 'I', 'X', 11}},
      {"version 12", {'A', 'N', 'I', 'M', 12}},
      // Version 9: flags, length, then a root orientation count of 2^28.
      {"root key count", {'A', 'N', 'I', 'M', 9, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x01}},
      // No root keys, then 2^28 bones.
      {"bone count", {'A', 'N', 'I', 'M', 9, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x01}},
      // Version 5: 65,535 bones in a few bytes.
      {"old bone count", {'A', 'N', 'I', 'M', 5, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Version 7: 36-byte records past the end.
      {"skipped records", {'A', 'N', 'I', 'M', 7, 0, 0, 0, 0, 0, 0, 0xFF, 0x01}},
  };
  for (const Case& c : cases) {
    Animation a;
    EXPECT_FALSE(Load(a, c.bytes)) << c.what;
    EXPECT_TRUE(Empty(a)) << c.what;
  }
}

TEST(AnimFile, MissingFileLeavesItEmpty) {
  Animation a;
  ASSERT_TRUE(Load(a, ab::Anim(11, Recipe())));
  EXPECT_FALSE(a.load(Str("/nonexistent/walk.anim")));
  EXPECT_TRUE(Empty(a));
}
