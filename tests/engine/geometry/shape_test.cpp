/*
 * Checks the shape types in three ways: bounding boxes against hand-worked numbers, scaling and
 * transforming against the rule of each type, and the binary record against exact bytes. Saved
 * writes a shape to an in-memory file and returns its bytes, and Load reads such bytes back, so
 * two shapes can be compared through their records. EveryType supplies one filled shape per type
 * for the size, round-trip and mutation tests. The last of these corrupts valid records and
 * requires that a load either yields an empty shape or one that saves back to the bytes it was
 * read from.
 */
#include "engine/geometry/shape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/file/file.h"

namespace OV {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns what was written even when the save fails, so a test can look at a partial record; the
// result of the save goes to ok if the caller passes one.
Bytes Saved(const Shape& s, bool* ok = nullptr) {
  File f;
  f.openWriteMemBlocks(256);
  const bool saved = s.save(f);
  if (ok) *ok = saved;
  // Writing leaves the position at the end, so it goes back to the start before the bytes are
  // read.
  f.pos(0);
  Bytes out(size_t(f.size()));
  f.get(out.data(), int(out.size()));
  return out;
}

// The shape passed in should hold something beforehand: a failed load must turn it into
// SHAPE_NONE, which a default shape could not show.
bool Load(const Bytes& bytes, Shape& s) {
  File f(bytes.data(), int(bytes.size()));
  return s.load(f);
}

// The floats' memory representation in the machine's own byte order, as the expected body of a
// record.
Bytes FloatBytes(std::initializer_list<float> floats) {
  Bytes out;
  for (float v : floats) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

::testing::AssertionResult SameBox(const Box& a, const Box& b, float eps = 1e-5f) {
  // The tolerance applies to the corners, not to the size; on failure both boxes are printed in
  // full.
  if (Equal(a.min, b.min, eps) && Equal(a.max, b.max, eps)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.min.x << "," << a.min.y << "," << a.min.z << ")-(" << a.max.x << ","
                                       << a.max.y << "," << a.max.z << ") vs (" << b.min.x << "," << b.min.y << ","
                                       << b.min.z << ")-(" << b.max.x << "," << b.max.y << "," << b.max.z << ")";
}

Matrix Rotation(const Vec& axis, float angle, const Vec& pos) {
  Matrix m;
  m.setRotate(axis, angle);
  m.pos = pos;
  return m;
}

// One shape of every type, with distinct values in every field.
std::vector<Shape> EveryType() {
  Matrix m = Rotation(Vec(0, 0.6f, 0.8f), 0.7f, Vec(1, 2, 3));
  // The order follows the type numbers: the record test picks the oriented box by indexing with
  // SHAPE_OBOX. A new type belongs at its own number.
  return {
      Shape(),
      Shape(Vec(1, 2, 3)),
      Shape(Edge(Vec(1, 2, 3), Vec(4, 5, 6))),
      Shape(Rect(-1, -2, 3, 4)),
      Shape(Box(Vec(-1, -2, -3), Vec(4, 5, 6))),
      Shape(OBox(Box(Vec(-1, -2, -3), Vec(1, 2, 3)), m)),
      Shape(Circle(2, Vec2(3, 4))),
      Shape(Ball(2.5f, Vec(1, 2, 3))),
      Shape(Capsule(1, 5, Vec(1, 2, 3), Vec(0, 1, 0))),
      Shape(Tube(1, 4, Vec(1, 2, 3), Vec(0.6f, 0.8f, 0))),
      Shape(Torus(3, 0.5f, Vec(0, 0, 1), Vec(1, 2, 3))),
      Shape(Cone(2, 1, 3, Vec(1, 2, 3), Vec(0, 1, 0))),
      Shape(Pyramid(Vec(0, 0, 1), Vec(0, 1, 0), Vec(1, 2, 3), 0.5f, 4)),
      Shape(Plane(Vec(1, 2, 3), Vec(0, 1, 0))),
  };
}

// --- Bounding boxes ---
TEST(ShapeBox, EveryTypeByItsRule) {
  struct Case {
    Shape shape;
    Box want;
  };
  // These are 0.8 and 0.6, the reach of a unit disc along x and y when its normal is up. The
  // tube's half axis is 5 × (0.6, 0.8, 0) = (3, 4, 0), so its box reaches 3.8, 4.6 and, across the
  // axis, 1.
  const float s = std::sqrt(1 - 0.36f), t = std::sqrt(1 - 0.64f);  // √(1 − up²) for up (0.6, 0.8, 0)
  // Flat shapes lie in z = 0, and an empty shape or an infinite plane gives a zero box. A
  // capsule's h includes its caps: h = 6 reaches ±3. The torus reaches R + r = 3.5 across its axis
  // but only r = 0.5 along it. A cone grows from pos along up, and a pyramid has half size 4 × 0.5
  // = 2 at its base.
  const Case cases[] = {
      {Shape(), Box(VecZero, VecZero)},
      {Shape(Plane(Vec(5, 5, 5), Vec(0, 1, 0))), Box(VecZero, VecZero)},
      {Shape(Vec(1, 2, 3)), Box(Vec(1, 2, 3), Vec(1, 2, 3))},
      {Shape(Edge(Vec(4, 2, 3), Vec(1, 5, -6))), Box(Vec(1, 2, -6), Vec(4, 5, 3))},
      {Shape(Rect(-1, -2, 3, 4)), Box(Vec(-1, -2, 0), Vec(3, 4, 0))},
      {Shape(Circle(2, Vec2(3, 4))), Box(Vec(1, 2, 0), Vec(5, 6, 0))},
      {Shape(Ball(2, Vec(1, 2, 3))), Box(Vec(-1, 0, 1), Vec(3, 4, 5))},
      // h ≤ 2r: the box of a ball of radius r.
      {Shape(Capsule(1, 1.5f, Vec(0, 0, 0), Vec(0, 1, 0))), Box(Vec(-1), Vec(1))},
      {Shape(Capsule(1, 6, Vec(0, 0, 0), Vec(0, 1, 0))), Box(Vec(-1, -3, -1), Vec(1, 3, 1))},
      {Shape(Tube(1, 10, Vec(0, 0, 0), Vec(0.6f, 0.8f, 0))), Box(Vec(-3 - s, -4 - t, -1), Vec(3 + s, 4 + t, 1))},
      {Shape(Torus(3, 0.5f, Vec(0, 0, 1), Vec(1, 2, 3))), Box(Vec(-2.5f, -1.5f, 2.5f), Vec(4.5f, 5.5f, 3.5f))},
      {Shape(Cone(2, 1, 3, Vec(0, 0, 0), Vec(0, 1, 0))), Box(Vec(-2, 0, -2), Vec(2, 3, 2))},
      {Shape(Cone(1, 2, 3, Vec(0, 0, 0), Vec(0, -1, 0))), Box(Vec(-2, -3, -2), Vec(2, 0, 2))},
      {Shape(Pyramid(Vec(0, 0, 1), Vec(0, 1, 0), Vec(0, 0, 0), 0.5f, 4)), Box(Vec(-2, -2, 0), Vec(2, 2, 4))},
  };
  for (const Case& c : cases) EXPECT_TRUE(SameBox(Box(c.shape), c.want)) << "type " << int(c.shape.type);
}

TEST(ShapeBox, OrientedBoxBoundsItsCorners) {
  const OBox o(Box(Vec(-1, -2, -3), Vec(1, 2, 3)), Rotation(Vec(0, 0.6f, 0.8f), 0.7f, Vec(1, 2, 3)));
  Vec c[8];
  o.corners(c);
  Box want;
  want.from(c, 8);
  // Tested twice, directly and through Shape, because the second path also depends on the choice
  // by type.
  EXPECT_TRUE(SameBox(Box(o), want));
  EXPECT_TRUE(SameBox(Box(Shape(o)), want));
}

TEST(Pyramid, CornersAroundTheBaseCentre) {
  const Pyramid p(Vec(0, 0, 1), Vec(0, 1, 0), Vec(1, 1, 1), 0.5f, 2);
  Vec c[5];
  p.corners(c);
  // x = perp × dir = (1, 0, 0); the base centre (1, 1, 3), half size 1.
  const Vec want[5] = {{1, 1, 1}, {0, 2, 3}, {2, 2, 3}, {2, 0, 3}, {0, 0, 3}};
  // Corner 0 is the tip at pos; the other four go around the base. All values are exact in float,
  // so no tolerance is needed.
  for (int i = 0; i < 5; i++) EXPECT_EQ(c[i], want[i]) << i;
}

// --- Scaling and transforming ---
TEST(ShapeScale, RulesPerType) {
  const Vec s(2, 3, 4);  // plain average 3
  // A ball cannot stretch, so the average scales its radius, and its position too: (1, 1, 1) goes
  // to (3, 3, 3), not (2, 3, 4).
  Shape ball = Shape(Ball(1, Vec(1, 1, 1))).scaled(s);
  EXPECT_EQ(ball.ball.r, 3);
  EXPECT_EQ(ball.ball.pos, Vec(3, 3, 3));
  Shape rect = Shape(Rect(1, 1, 2, 2)).scaled(s);
  EXPECT_EQ(rect.rect, Rect(2, 3, 4, 6));
  Shape cap = Shape(Capsule(1, 2, Vec(1, 1, 1), Vec(0, 1, 0))).scaled(s);
  // The height follows the scale along up, 2 × 3. The radius takes the average of the other two
  // axes, (2 + 4) / 2 = 3, and the position is scaled per axis.
  EXPECT_EQ(cap.capsule.h, 6);
  EXPECT_EQ(cap.capsule.up, Vec(0, 1, 0));
  EXPECT_FLOAT_EQ(cap.capsule.r, 3);
  EXPECT_EQ(cap.capsule.pos, Vec(2, 3, 4));
  Shape tube = Shape(Tube(1, 2, Vec(1, 1, 1), Vec(0, 1, 0))).scaled(s);
  EXPECT_EQ(tube.tube.h, 6);
  EXPECT_FLOAT_EQ(tube.tube.r, 3);  // the other two axes: lengths 2 and 4
  Shape torus = Shape(Torus(2, 1, Vec(0, 0, 1), Vec(1, 1, 1))).scaled(s);
  EXPECT_EQ(torus.torus.R, 6);
  // Like the ball, the torus moves and grows by the plain average.
  EXPECT_EQ(torus.torus.pos, Vec(3));
  Shape cone = Shape(Cone(2, 1, 1, Vec(1), Vec(0, 1, 0))).scaled(s);
  EXPECT_EQ(cone.cone.r_high, 3);
  EXPECT_EQ(cone.cone.h, 3);
  Shape pyr = Shape(Pyramid(Vec(0, 0, 1), Vec(0, 1, 0), Vec(1, 0, 0), 0.5f, 2)).scaled(s);
  EXPECT_EQ(pyr.pyramid.h, 6);
  // A ratio of base to height, so it stays while the height goes from 2 to 6.
  EXPECT_EQ(pyr.pyramid.base_scale, 0.5f);
  // The oriented box keeps its axes and scales its extent along each.
  Shape ob = Shape(OBox(Box(Vec(-1), Vec(1)), Rotation(Vec(0, 0, 1), PI_2, Vec(1, 1, 1)))).scaled(s);
  EXPECT_TRUE(Equal(ob.obox.box.max, Vec(3, 2, 4), 1e-5f));  // x axis points along y: length 3
  EXPECT_TRUE(Equal(ob.obox.matrix.x, Vec(0, 1, 0), 1e-6f));
  EXPECT_EQ(ob.obox.matrix.pos, Vec(2, 3, 4));
  // Planes and empty shapes stay.
  Shape plane = Shape(Plane(Vec(1, 2, 3), Vec(0, 1, 0))).scaled(s);
  EXPECT_EQ(plane.plane.pos, Vec(1, 2, 3));
}

TEST(ShapeMul, RulesPerType) {
  // A quarter turn about z takes x to y and y to -x. The scale of 2 changes the axes but not the
  // translation, so (1, 0, 0) ends at (10, 2, 0).
  Matrix m = Rotation(Vec(0, 0, 1), PI_2, Vec(10, 0, 0));
  m.scale(2);
  Shape cap = Shape(Capsule(1, 4, Vec(1, 0, 0), Vec(1, 0, 0))).transformed(m);
  EXPECT_TRUE(Equal(cap.capsule.pos, Vec(10, 2, 0), 1e-5f));
  // Directions come out at unit length; the factor of 2 goes into heights and radii instead.
  EXPECT_TRUE(Equal(cap.capsule.up, Vec(0, 1, 0), 1e-6f));
  EXPECT_FLOAT_EQ(cap.capsule.h, 8);
  EXPECT_FLOAT_EQ(cap.capsule.r, 2);
  Shape ball = Shape(Ball(1.5f, Vec(1, 0, 0))).transformed(m);
  EXPECT_TRUE(Equal(ball.ball.pos, Vec(10, 2, 0), 1e-5f));
  EXPECT_FLOAT_EQ(ball.ball.r, 3);
  Shape tube = Shape(Tube(1, 4, Vec(0, 0, 0), Vec(0, 0, 1))).transformed(m);
  EXPECT_TRUE(Equal(tube.tube.up, Vec(0, 0, 1), 1e-6f));
  EXPECT_FLOAT_EQ(tube.tube.h, 8);
  Shape torus = Shape(Torus(3, 0.5f, Vec(1, 0, 0), Vec(0, 0, 0))).transformed(m);
  EXPECT_TRUE(Equal(torus.torus.perp, Vec(0, 1, 0), 1e-6f));
  EXPECT_FLOAT_EQ(torus.torus.R, 6);
  EXPECT_FLOAT_EQ(torus.torus.r, 1);
  Shape cone = Shape(Cone(2, 1, 3, Vec(0, 0, 0), Vec(0, 1, 0))).transformed(m);
  EXPECT_TRUE(Equal(cone.cone.up, Vec(-1, 0, 0), 1e-6f));
  EXPECT_FLOAT_EQ(cone.cone.h, 6);
  EXPECT_FLOAT_EQ(cone.cone.r_low, 4);
  EXPECT_FLOAT_EQ(cone.cone.r_high, 2);
  Shape ob = Shape(OBox(Box(Vec(-1), Vec(1)), MatrixIdentity)).transformed(m);
  EXPECT_TRUE(Equal(ob.obox.matrix.x.length() * Vec(1), Vec(1), 1e-6f));  // normalised axes
  EXPECT_TRUE(Equal(ob.obox.box.max, Vec(2), 1e-5f));                     // scale moved into the box
  Shape pyr = Shape(Pyramid(Vec(0, 0, 1), Vec(0, 1, 0), Vec(0, 0, 0), 0.5f, 1)).transformed(m);
  EXPECT_FLOAT_EQ(pyr.pyramid.h, 2);
  EXPECT_TRUE(Equal(pyr.pyramid.dir, Vec(0, 0, 1), 1e-6f));
  EXPECT_TRUE(Equal(pyr.pyramid.perp, Vec(-1, 0, 0), 1e-6f));
  // Types that a 3D matrix leaves alone. Comparing the saved bytes covers each stored field at
  // once.
  for (const Shape& same : {Shape(Rect(1, 2, 3, 4)), Shape(Circle(1, Vec2(2, 3))), Shape(Plane(Vec(1), Vec(0, 1, 0)))}) {
    const Shape moved = same.transformed(m);
    EXPECT_EQ(Saved(moved), Saved(same)) << int(same.type);
  }
  // At 1e9 neighbouring floats are 64 apart, so the 1 would vanish in single precision.
  PlaneD p({0, 1, 0}, 1);
  MatrixDPos far(Matrix3Identity, VecD(0, 1e9, 0));
  p.mul(far);
  EXPECT_EQ(p.dist, 1e9 + 1);  // in double
}

// --- Boxes and extents ---
TEST(Box, IncludeAndOverlap) {
  Box inverted(Vec(1), Vec(-1));
  Box fixed = inverted;
  inverted.include(Vec(0));
  EXPECT_EQ(inverted.min, Vec(0));  // below min: only min moves, the box stays inverted
  EXPECT_EQ(inverted.max, Vec(-1));
  // Tests both ends independently, so one point is enough to repair an inverted box.
  fixed.includeUnordered(Vec(0));
  EXPECT_EQ(fixed.min, Vec(0));
  EXPECT_EQ(fixed.max, Vec(0));
  Box a(Vec(0), Vec(1)), b(Vec(1), Vec(2)), c(Vec(1.5f), Vec(2));
  EXPECT_TRUE(Overlap(a, b));  // touching counts
  EXPECT_FALSE(Overlap(a, c));
  // Comparisons with NaN are false, so a box of NaNs must count as not overlapping.
  const float nan = std::nanf("");
  EXPECT_FALSE(Overlap(a, Box(Vec(nan), Vec(nan))));
  Box none(Vec(7), Vec(7));
  // Without points the old contents (7, 7, 7) may not linger: the box becomes zero and the call
  // reports false.
  EXPECT_FALSE(none.from(nullptr, 0));
  EXPECT_EQ(none.min, VecZero);
  a.include(Box(Vec(-1, 0, 0), Vec(0, 3, 0)));
  EXPECT_EQ(a.min, Vec(-1, 0, 0));
  EXPECT_EQ(a.max, Vec(1, 3, 1));
}

TEST(Box, CornersByBits) {
  Vec c[8];
  Box(Vec(0, 0, 0), Vec(1, 2, 3)).corners(c);
  // Bits 0, 1 and 2 of the index choose the maximum on x, y and z, so corner 4 differs from corner
  // 0 in z alone.
  EXPECT_EQ(c[0], Vec(0, 0, 0));
  EXPECT_EQ(c[1], Vec(1, 0, 0));
  EXPECT_EQ(c[2], Vec(0, 2, 0));
  EXPECT_EQ(c[4], Vec(0, 0, 3));
  EXPECT_EQ(c[7], Vec(1, 2, 3));
}

TEST(Extent, FromBoxTransformAndInclude) {
  Extent e(Box(Vec(0), Vec(2, 4, 6)));
  EXPECT_EQ(e.ext, Vec(1, 2, 3));
  EXPECT_EQ(e.pos, Vec(1, 2, 3));
  // The extent is a centre with half sizes, so both have to change: x now runs from -2 to 2,
  // giving centre 0 and half size 2.
  e.include(Box(Vec(-2, 0, 0), Vec(0, 1, 1)));
  EXPECT_EQ(Box(e).min, Vec(-2, 0, 0));
  EXPECT_EQ(Box(e).max, Vec(2, 4, 6));
  Extent r(Vec(1, 2, 3), Vec(0));
  // The quarter turn swaps the half sizes on x and y; they stay positive whatever the signs in the
  // matrix.
  r.mul(Rotation(Vec(0, 0, 1), PI_2, Vec(5, 0, 0)));
  EXPECT_TRUE(Equal(r.ext, Vec(2, 1, 3), 1e-5f));
  EXPECT_TRUE(Equal(r.pos, Vec(5, 0, 0), 1e-5f));
  Box m(Vec(0), Vec(1));
  m.mul(Rotation(Vec(0, 0, 1), PI_2, Vec(0)));
  // Here y turns into -x, so the unit box moves to x from -1 to 0.
  EXPECT_TRUE(SameBox(m, Box(Vec(-1, 0, 0), Vec(0, 1, 1))));
}

TEST(Ball, AroundACapsule) {
  const Ball b4(Capsule(1, 4, Vec(1, 2, 3), Vec(0, 1, 0)));
  // The larger of half the height and the radius: 4 / 2 = 2 here, while the capsule below has 1 /
  // 2 and keeps its radius of 1.
  EXPECT_EQ(b4.r, 2);
  EXPECT_EQ(b4.pos, Vec(1, 2, 3));
  EXPECT_EQ(Ball(Capsule(1, 1, Vec(0), Vec(0, 1, 0))).r, 1);
}

// --- File record ---
TEST(ShapeRecord, BytesAreExact) {
  // Version 0, type, then the floats; the ball writes r before pos.
  Bytes ball = {0, SHAPE_BALL};
  const Bytes ballData = FloatBytes({2.5f, 1, 2, 3});
  ball.insert(ball.end(), ballData.begin(), ballData.end());
  EXPECT_EQ(Saved(Shape(Ball(2.5f, Vec(1, 2, 3)))), ball);
  Bytes edge = {0, SHAPE_EDGE};
  const Bytes edgeData = FloatBytes({1, 2, 3, 4, 5, 6});
  edge.insert(edge.end(), edgeData.begin(), edgeData.end());
  EXPECT_EQ(Saved(Shape(Edge(Vec(1, 2, 3), Vec(4, 5, 6)))), edge);
  // An empty shape is the header alone.
  EXPECT_EQ(Saved(Shape()), (Bytes{0, 0}));

  // Body sizes in bytes, indexed by type. The oriented box has 24 for its box and 48 for three
  // axes and a position; the cone has three floats and two vectors, 9 × 4 = 36.
  const size_t sizes[] = {0, 12, 24, 16, 24, 72, 12, 16, 32, 32, 32, 36, 44, 24};
  for (const Shape& s : EveryType()) EXPECT_EQ(Saved(s).size(), 2 + sizes[s.type]) << int(s.type);
  const Shape obox = EveryType()[SHAPE_OBOX];
  const Bytes o = Saved(obox);
  Box head;
  // Copied out rather than cast, because the body starts at offset 2, where floats are not
  // aligned.
  std::memcpy(&head, o.data() + 2, 24);
  EXPECT_EQ(head.min, obox.obox.box.min);
  Vec pos;
  std::memcpy(&pos, o.data() + 2 + 24 + 36, 12);  // after the three axes
  EXPECT_EQ(pos, obox.obox.matrix.pos);
}

TEST(ShapeRecord, EveryTypeRoundTrips) {
  for (const Shape& s : EveryType()) {
    Shape back(Vec(9, 9, 9));
    const Bytes bytes = Saved(s);
    ASSERT_TRUE(Load(bytes, back)) << int(s.type);
    EXPECT_EQ(back.type, s.type);
    // Equal bytes after a second save show that each recorded field came back bit for bit.
    EXPECT_EQ(Saved(back), bytes) << int(s.type);
  }
}

TEST(ShapeRecord, BadRecordsLoadAsNothing) {
  Shape unknown;
  unknown.type = 20;
  bool ok = true;
  // The header is written before the unknown type makes the save fail, so two bytes remain.
  EXPECT_EQ(Saved(unknown, &ok), (Bytes{0, 20}));
  EXPECT_FALSE(ok);

  Bytes ball = Saved(Shape(Ball(1, Vec(1, 2, 3))));
  Bytes version1 = ball;
  version1[0] = 1;
  Bytes type14 = ball;
  type14[1] = 14;
  Bytes truncated(ball.begin(), ball.end() - 1);
  // A wrong version, the first type past the last valid one, a body one byte short, and headers
  // that are incomplete.
  const Bytes cases[] = {version1, type14, truncated, Bytes{}, Bytes{0}, Bytes{0x80}};
  for (const Bytes& bad : cases) {
    Shape s(Box(Vec(1), Vec(2)));
    EXPECT_FALSE(Load(bad, s)) << bad.size();
    EXPECT_EQ(s.type, SHAPE_NONE);
  }
  // A file already in error loads nothing either.
  File f(ball.data(), int(ball.size()));
  // Marks the file as failed although its bytes are a valid ball, so only the error state can make
  // the load refuse.
  f.ok = 0;
  Shape s;
  EXPECT_FALSE(s.load(f));
  EXPECT_EQ(s.type, SHAPE_NONE);
}

// Every truncation and random byte changes of every saved record: a load either
// fails with type 0 or gives a shape that saves back to the same bytes. Under
// ASan+UBSan this is the reader's fuzzing pass.
TEST(ShapeRecord, MutatedRecordsNeverHalfLoad) {
  // A fixed seed, so a failing mutation comes back on the next run.
  std::mt19937 rng(7);
  for (const Shape& original : EveryType()) {
    const Bytes bytes = Saved(original);
    // Stops one short of the full length: each proper prefix must fail, including the empty one.
    for (size_t n = 0; n < bytes.size(); n++) {
      Shape s(Vec(1));
      EXPECT_FALSE(Load(Bytes(bytes.begin(), bytes.begin() + long(n)), s));
      EXPECT_EQ(s.type, SHAPE_NONE);
    }
    for (int round = 0; round < 200; round++) {
      Bytes m = bytes;
      const int changes = 1 + int(rng() % 3);
      // A position may be drawn twice or keep its old value, so some mutated records are still
      // valid, and both outcomes below are accepted.
      for (int c = 0; c < changes; c++) m[rng() % m.size()] = uint8_t(rng());
      Shape s(Vec(1));
      if (!Load(m, s)) {
        EXPECT_EQ(s.type, SHAPE_NONE);
        continue;
      }
      const Bytes again = Saved(s);
      // A changed type byte can select a shorter record, which leaves trailing bytes unread; only
      // as many bytes as were saved again are compared.
      EXPECT_EQ(Bytes(m.begin(), m.begin() + long(again.size())), again);
      // Whatever the floats, the derived values stay defined.
      (void)Box(s);
      // Zero and negative factors on arbitrary floats, NaN and infinity included. No result is
      // checked; the calls only have to run without tripping the sanitizers.
      s.scale(Vec(2, 0, -1)).mul(Rotation(Vec(0, 1, 0), 1, Vec(1)));
    }
  }
}

}  // namespace
}  // namespace OV
