/*
 * Checks matrices, orientations and quaternions in two ways: against Eigen on random transforms,
 * and against small cases worked out by hand. The ToEigen overloads carry our values over to
 * Eigen's column-vector convention, and the Near overloads compare the results there within a
 * tolerance. Randomised tests share a fixture that supplies unit axes and scaled, positioned
 * rotations. Tests with fixed inputs cover what random ones rarely reach: zero axes, NaN and
 * infinity, aliased arguments, and positions too far out for float.
 */
#include "engine/math/matrix.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <random>

namespace OV {
namespace {

// Our row-vector matrices are the transposes of Eigen's column-vector ones:
// v·M here is M^T·v there.
Eigen::Matrix3f ToEigen(const Matrix3& m) {
  Eigen::Matrix3f e;
  // Eigen's comma initialiser fills row by row, so listing the x components of all three axes
  // first turns our axes into Eigen's columns.
  e << m.x.x, m.y.x, m.z.x, m.x.y, m.y.y, m.z.y, m.x.z, m.y.z, m.z.z;
  return e;
}
Eigen::Affine3f ToEigen(const Matrix& m) {
  Eigen::Affine3f a = Eigen::Affine3f::Identity();
  // The cast selects the Matrix3 overload; a plain ToEigen(m) would name this same function again.
  a.linear() = ToEigen(static_cast<const Matrix3&>(m));
  a.translation() = Eigen::Vector3f(m.pos.x, m.pos.y, m.pos.z);
  return a;
}
Eigen::Vector3f ToEigen(const Vec& v) { return {v.x, v.y, v.z}; }

::testing::AssertionResult Near(const Matrix3& a, const Eigen::Matrix3f& b, float eps) {
  // The largest difference of any single element decides, and the bound is inclusive, so an eps of
  // 0 asks for equal values.
  const Eigen::Matrix3f d = ToEigen(a) - b;
  if (d.cwiseAbs().maxCoeff() <= eps) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\nours^T:\n" << ToEigen(a) << "\nEigen:\n" << b;
}
::testing::AssertionResult Near(const Vec& a, const Eigen::Vector3f& b, float eps) {
  if ((ToEigen(a) - b).cwiseAbs().maxCoeff() <= eps) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs " << b.transpose();
}
::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float eps) { return Near(a, ToEigen(b), eps); }

// Source of random inputs. GoogleTest builds a new fixture for each test, so every test starts
// from the same seed and does not depend on which tests ran before it.
class RandomTransforms : public ::testing::Test {
 protected:
  std::mt19937 rng{1234};
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  // Braces evaluate their elements from left to right, so x, y and z take their numbers from rng
  // in a fixed order.
  Vec vec(float r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r)}; }
  Vec axis() {
    Vec a;
    // Vectors shorter than 0.1 are drawn again, so the division by the length neither meets zero
    // nor magnifies rounding errors.
    do a = vec(1);
    while (a.length2() < 0.01f);
    a.normalize();
    return a;
  }
  // A rotation with a uniform scale and a position: what inverse expects.
  Matrix transform() {
    Matrix m;
    m.setRotate(axis(), uniform(-PI, PI));
    m.scale(uniform(0.5f, 3));
    // Assigned after the scale, so the position stays within ±100 per component whatever scale
    // does to it.
    m.pos = vec(100);
    return m;
  }
};

// --- Differential checks against Eigen ---
TEST_F(RandomTransforms, AgreeWithEigen) {
  for (int i = 0; i < 200; i++) {
    SCOPED_TRACE(i);
    const Vec a = axis();
    const float angle = uniform(-PI, PI);
    Matrix3 r;
    r.setRotate(a, angle);
    EXPECT_TRUE(Near(r, Eigen::AngleAxisf(angle, ToEigen(a)).toRotationMatrix(), 2e-6f));

    const Matrix m = transform(), n = transform();
    Matrix mn;
    m.mul(n, mn);
    // With row vectors p * m * n applies m first; with column vectors the factor nearest the point
    // acts first, so the order is reversed.
    const Eigen::Affine3f emn = ToEigen(n) * ToEigen(m);  // m first, then n
    EXPECT_TRUE(Near(mn, emn.linear(), 2e-4f));
    // The position gets a wider tolerance than the axes: m.pos is multiplied by n's scale of up to
    // 3 and can reach several hundred, where neighbouring floats are already 3e-5 to 6e-5 apart.
    EXPECT_TRUE(Near(mn.pos, emn.translation(), 2e-3f));

    Matrix inv;
    m.inverse(inv);
    const Eigen::Affine3f einv = ToEigen(m).inverse();
    EXPECT_TRUE(Near(inv, einv.linear(), 1e-5f));
    EXPECT_TRUE(Near(inv.pos, einv.translation(), 1e-4f));

    const Vec p = vec(50);
    EXPECT_TRUE(Near(p * m, ToEigen(m) * ToEigen(p), 1e-3f));
    EXPECT_TRUE(Near(p * static_cast<const Matrix3&>(m), ToEigen(static_cast<const Matrix3&>(m)) * ToEigen(p), 1e-3f));

    // Quaternions, both ways. The matrix from a quaternion is Eigen's
    // transpose; the quaternion from a matrix is Eigen's up to sign.
    const Eigen::Quaternionf eq(Eigen::AngleAxisf(angle, ToEigen(a)));
    const float s = uniform(0.5f, 2);  // the conversion normalises
    const Matrix3 fromQ(Quaternion(eq.x() * s, eq.y() * s, eq.z() * s, eq.w() * s));
    EXPECT_TRUE(Near(fromQ, eq.toRotationMatrix(), 2e-6f));
    const Quaternion q(r);
    const Eigen::Quaternionf er(Eigen::AngleAxisf(angle, ToEigen(a)));
    // q and -q describe the same rotation. The sign of the dot product tells whether the two
    // libraries chose opposite ones, and flips Eigen's before comparing components.
    const float sign = (q.x * er.x() + q.y * er.y() + q.z * er.z() + q.w * er.w()) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x, sign * er.x(), 1e-5f);
    EXPECT_NEAR(q.y, sign * er.y(), 1e-5f);
    EXPECT_NEAR(q.z, sign * er.z(), 1e-5f);
    EXPECT_NEAR(q.w, sign * er.w(), 1e-5f);
  }
}

TEST_F(RandomTransforms, DoubleTransformsAgreeWithEigen) {
  const Matrix m = transform();
  MatrixDPos md(m, VecD(1e9 + 0.125, -3e8, 7.5));
  // Widening float to double is exact, so both sides use the same axes and can differ only in how
  // they do the arithmetic.
  Eigen::Matrix3d lin = ToEigen(static_cast<const Matrix3&>(m)).cast<double>();
  VecD points[37];
  // Near 5e8 neighbouring floats are 32 apart, so a step through float would swallow the ±1
  // offsets and miss the tolerance by far.
  for (VecD& p : points) p = VecD(5e8 + uniform(-1, 1), uniform(-1e3f, 1e3f), 1e7 + uniform(-1, 1));
  VecD moved[37];
  std::copy(std::begin(points), std::end(points), moved);
  Transform(moved, 37, md);
  for (int i = 0; i < 37; i++) {
    const Eigen::Vector3d e = lin * Eigen::Vector3d(points[i].x, points[i].y, points[i].z) +
                              Eigen::Vector3d(md.pos.x, md.pos.y, md.pos.z);
    // Double throughout: far coordinates keep far below a float's step there.
    EXPECT_NEAR(moved[i].x, e.x(), 1e-5);
    EXPECT_NEAR(moved[i].y, e.y(), 1e-5);
    EXPECT_NEAR(moved[i].z, e.z(), 1e-5);
  }
}

// --- Building ---
TEST(Matrix3, CubeFacesFaceTheAxisDirections) {
  for (int f = 0; f < 6; f++) {
    Matrix3 m;
    m.setCubeFace(f);
    EXPECT_EQ(m.z, AxisDirs[f]) << f;
    EXPECT_EQ(Cross(m.x, m.y), m.z) << f;  // a rotation, not a mirror
  }
  // Indices that name no face give the identity. The matrix starts as all ones so that a call that
  // leaves it untouched fails too.
  for (int f : {-1, 7, 100}) {
    Matrix3 m(VecOne, VecOne, VecOne);
    m.setCubeFace(f);
    EXPECT_TRUE(Near(m, Matrix3Identity, 0)) << f;
  }
}

TEST(Matrix3, RotationsAreRightHanded) {
  Matrix y;
  y.setRotateY(0.5f);
  // A positive turn about +Y carries +X towards -Z, which fixes the sign of the sine.
  EXPECT_TRUE(Equal(Vec(1, 0, 0) * y, Vec(std::cos(0.5f), 0, -std::sin(0.5f)), 1e-7f));
  Matrix3 r;
  r.setRotate(Vec(0, 1, 0), 0.5f);
  EXPECT_TRUE(Near(r, y, 1e-7f));
}

TEST(Matrix3, RotateAroundOwnYAxis) {
  Matrix3 m;
  m.setRotate(Vec(0.6f, 0, 0.8f), 1.1f);  // a tilted frame
  m.scale(2);
  Matrix3 turned = m;
  turned.rotateAroundY(0.7f);
  // The same as rotating by the frame's own y before the frame.
  Matrix3 local, expect;
  // In row-vector order local.mul(m) applies the local turn first and the tilted, scaled frame
  // after it. The scale of 2 must survive, so the turn may not depend on y having unit length.
  local.setRotate(Vec(0, 1, 0), 0.7f);
  local.mul(m, expect);
  EXPECT_TRUE(Near(turned, expect, 1e-5f));
  // Compared exactly: y is the axis of the turn and must not pick up even a rounding error.
  EXPECT_EQ(turned.y, m.y);

  // A zero y axis gives no direction to turn about, so the matrix must come back unchanged.
  Matrix3 flat({1, 2, 3}, {0, 0, 0}, {4, 5, 6});
  flat.rotateAroundY(1);
  EXPECT_TRUE(Near(flat, Matrix3({1, 2, 3}, {0, 0, 0}, {4, 5, 6}), 0));
}

TEST(Matrix3, NormalizeSafeGivesIdentityForAnyZeroAxis) {
  const Vec zero(0, 0, 0), some(3, 0, 4);
  for (int axis = 0; axis < 3; axis++) {
    // One zero axis is enough to reset the whole matrix, although the other two could still be
    // normalised.
    Matrix3 m(some, some, some);
    (&m.x)[axis] = zero;
    m.normalizeSafe();
    EXPECT_TRUE(Near(m, Matrix3Identity, 0)) << axis;
  }
  // Each axis is divided by its own length, (3, 0, 4) / 5 = (0.6, 0, 0.8). The axes are not made
  // perpendicular, and the negative z keeps its sign.
  Matrix3 m({3, 0, 4}, {0, 2, 0}, {0, 0, -5});
  m.normalizeSafe();
  EXPECT_TRUE(Near(m, Matrix3({0.6f, 0, 0.8f}, {0, 1, 0}, {0, 0, -1}), 1e-7f));
  Matrix3 n({3, 0, 4}, {0, 0, 0}, {0, 0, -5});
  n.normalize();  // the plain form leaves the zero axis
  EXPECT_TRUE(Near(n, Matrix3({0.6f, 0, 0.8f}, {0, 0, 0}, {0, 0, -1}), 1e-7f));
}

// --- Combining and inverting ---
TEST_F(RandomTransforms, ProductsHoldUnderAliasing) {
  const Matrix a = transform(), b = transform();
  Matrix ab;
  a.mul(b, ab);
  Matrix x = a;
  x.mul(b, x);  // dest is this
  // Near binds a Matrix to its Matrix3 base and so ignores the position, which is why pos is
  // compared separately. Exact equality is fair because aliasing should change only where results
  // are stored, not the arithmetic.
  EXPECT_TRUE(Near(x, ab, 0));
  EXPECT_EQ(x.pos, ab.pos);
  Matrix y = b;
  a.mul(y, y);  // dest is m
  EXPECT_TRUE(Near(y, ab, 0));
  EXPECT_EQ(y.pos, ab.pos);
  Matrix sq;
  a.mul(a, sq);
  Matrix z = a;
  z.mul(z);  // all three the same
  EXPECT_TRUE(Near(z, sq, 0));
  EXPECT_EQ(z.pos, sq.pos);

  Matrix3 a3 = a, sq3;
  a3.mul(a3, sq3);
  a3.mul(a3, a3);
  EXPECT_TRUE(Near(a3, sq3, 0));
}

TEST_F(RandomTransforms, InverseUndoesAndMayAliasItsSource) {
  Matrix m;
  m.setRotate(axis(), 0.9f);
  m.scale(2);
  m.pos.set(1, 2, 3);
  Matrix inv, prod;
  m.inverse(inv);
  m.mul(inv, prod);
  EXPECT_TRUE(Near(prod, Matrix3Identity, 1e-6f));
  EXPECT_TRUE(Equal(prod.pos, VecZero, 1e-6f));
  Matrix self = m;
  // Inversion moves elements across the diagonal, so writing into the source before everything is
  // read would corrupt the result.
  self.inverse(self);
  EXPECT_TRUE(Near(self, inv, 0));
  EXPECT_EQ(self.pos, inv.pos);
}

TEST(Matrix, InverseLeavesAZeroColumnUnscaled) {
  // Column y (the y components of the axes) is zero: a flattening scale.
  Matrix m(Matrix3({2, 0, 0}, {0, 0, 0}, {0, 0, 4}), {1, 1, 1});
  Matrix inv;
  // The expected entries are the transposed ones over the squared column lengths: 2 / 4 = 0.5 and
  // 4 / 16 = 0.25. For column y that division would be 0 / 0, so it has to be skipped. The
  // position is then -(1, 1, 1) taken through the inverse.
  m.inverse(inv);
  EXPECT_TRUE(Near(inv, Matrix3({0.5f, 0, 0}, {0, 0, 0}, {0, 0, 0.25f}), 0));
  EXPECT_EQ(inv.pos, Vec(-0.5f, 0, -0.25f));
  for (float f : {inv.x.x, inv.x.y, inv.x.z, inv.y.x, inv.y.y, inv.y.z, inv.pos.x, inv.pos.y}) EXPECT_FALSE(std::isnan(f));
}

TEST(Matrix, AnchorRotatesAboutThePoint) {
  Matrix m;
  m.setRotateY(1.3f);
  // Keeping a point p fixed under a rotation R means a position of p - p * R, so the anchored
  // point must map to itself.
  m.anchor(Vec(5, 1, -2));
  EXPECT_TRUE(Equal(Vec(5, 1, -2) * m, Vec(5, 1, -2), 1e-5f));
}

// --- Orientations ---
TEST(Orient, FixMakesAUnitFrame) {
  struct Case {
    Vec dir, perp, want_dir, want_perp;
  };
  // In the first row dir becomes (0, 0, 1); taking that part out of (0, 3, 1) leaves (0, 3, 0),
  // which normalises to (0, 1, 0).
  const Case cases[] = {
      {{0, 0, 5}, {0, 3, 1}, {0, 0, 1}, {0, 1, 0}},                   // perp loses its dir part
      {{0, 0, 2}, {0, 0, 7}, {0, 0, 1}, PerpN(Vec(0, 0, 1))},         // parallel: PerpN of dir
      {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}, PerpN(Vec(0, 0, 1))},          // zero perp
  };
  for (const Case& c : cases) {
    Orient o(c.dir, c.perp);
    EXPECT_TRUE(o.fix());
    EXPECT_TRUE(Equal(o.dir, c.want_dir, 1e-7f));
    EXPECT_TRUE(Equal(o.perp, c.want_perp, 1e-7f));
  }
  // What is left of perp counts when its squared length exceeds 2^-30:
  // 2^-16 (squared 2^-32) is replaced, 2^-14 (squared 2^-28) kept.
  Orient small(Vec(0, 0, 1), Vec(1.0f / 65536, 0, 1));
  EXPECT_TRUE(small.fix());
  EXPECT_EQ(small.perp, PerpN(Vec(0, 0, 1)));
  Orient kept(Vec(0, 0, 1), Vec(1.0f / 16384, 0, 1));
  EXPECT_TRUE(kept.fix());
  EXPECT_TRUE(Equal(kept.perp, Vec(1, 0, 0), 1e-6f));

  Orient none(Vec(0, 0, 0), Vec(3, 0, 0));
  // Without a direction no frame can be built: fix reports false and leaves perp as it was, not
  // even normalised.
  EXPECT_FALSE(none.fix());
  EXPECT_EQ(none.perp, Vec(3, 0, 0));
}

TEST(Orient, MatrixFromOrientIsRightHanded) {
  Orient o;
  o.identity();
  const Matrix3 m(o);
  EXPECT_TRUE(Near(m, Matrix3Identity, 0));
  OrientPos op(Orient(Vec(1, 0, 0), Vec(0, 1, 0)), Vec(4, 5, 6));
  const Matrix mp(op);
  // dir becomes z and perp becomes y, so x is y cross z: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
  EXPECT_EQ(mp.x, Vec(0, 0, -1));
  EXPECT_EQ(mp.pos, Vec(4, 5, 6));
  Matrix t;
  t.setPos(Vec(1, 1, 1));
  op.mul(t);
  EXPECT_EQ(op.pos, Vec(5, 6, 7));
  EXPECT_EQ(op.dir, Vec(1, 0, 0));  // directions ignore the position
}

// --- Quaternions ---
TEST(Quaternion, BranchesPickTheDocumentedSign) {
  struct Case {
    Matrix3 m;
    Quaternion want;
  };
  // A quaternion holds the sine and cosine of half the angle; for 90° both are √0.5. Unlike the
  // comparison with Eigen, signs are not aligned here, so -q would fail although it is the same
  // rotation.
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {Matrix3Identity, {0, 0, 0, 1}},
      {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 0, 1, 0}},   // 180° about +Z: z.z ≥ 0, x.x < -y.y
      {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {1, 0, 0, 0}},   // 180° about +X: z.z < 0, x.x > y.y
      {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 1, 0, 0}},   // 180° about +Y: z.z < 0, x.x ≤ y.y
      {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, h, h}},    // 90° about +Z
  };
  for (const Case& c : cases) {
    const Quaternion q(c.m);
    EXPECT_NEAR(q.x, c.want.x, 1e-6f);
    EXPECT_NEAR(q.y, c.want.y, 1e-6f);
    EXPECT_NEAR(q.z, c.want.z, 1e-6f);
    EXPECT_NEAR(q.w, c.want.w, 1e-6f);
    EXPECT_TRUE(Near(Matrix3(q), c.m, 1e-6f));
  }
}

TEST(Quaternion, DegenerateInputGivesIdentity) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // The components of 1e30 are finite, but their squares overflow float to infinity, so a check of
  // the components alone would let this one through.
  for (const Quaternion& q : {Quaternion(0, 0, 0, 2), Quaternion(0, 0, 0, 0), Quaternion(nan, 0, 0, 1),
                              Quaternion(inf, 0, 0, 1), Quaternion(1e30f, 1e30f, 0, 0)}) {
    // (0,0,0,2) normalises to the identity; the rest have no usable length.
    EXPECT_TRUE(Near(Matrix3(q), Matrix3Identity, 0)) << q.x << " " << q.w;
  }
  for (const Matrix3& m : {Matrix3({inf, 0, 0}, {0, -inf, 0}, {0, 0, 1}), Matrix3({nan, 0, 0}, {0, 1, 0}, {0, 0, 1}),
                           Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, nan})}) {
    const Quaternion q(m);
    // NaN compares unequal to everything, so these exact checks also rule out a NaN that spread
    // from the input.
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.z, 0);
    EXPECT_EQ(q.w, 1);
  }
}

// --- Applying ---
TEST_F(RandomTransforms, DivNormalizedUndoesTheTransform) {
  Matrix m;
  // Built without a scale, unlike transform(): undoing a rotation by dot products with its axes
  // works only for unit axes, and a scale s would return p times s².
  m.setRotate(axis(), 2.1f);
  m.pos = vec(10);
  const Vec p = vec(10);
  Vec q = p;
  q.mul(m).divNormalized(m);
  EXPECT_TRUE(Equal(q, p, 1e-5f));

  const MatrixDPos md(m, VecD(1e9, -2e9, 3e9));
  // Around 1e9 neighbouring floats are 64 apart, more than the whole range of p, so the position
  // must be subtracted in double before the result is narrowed.
  const VecD far = md.pos + VecD(p * static_cast<const Matrix3&>(m));
  EXPECT_TRUE(Equal(DivNormalized(far, md), p, 1e-5f));
}

TEST(MatrixRows, FarPositionsCombineInDouble) {
  MatrixDPos a = MatrixDPosIdentity, b = MatrixDPosIdentity;
  a.pos = VecD(1e9 + 1, 2, 3);
  b.pos = VecD(-1e9, 0, 0);
  // The rows are compared as float vectors, so the two large positions have to cancel before
  // narrowing: (1e9 + 1) - 1e9 = 1.
  const MatrixRows r = MulToRows(a, b);
  EXPECT_EQ(r.row[0], Vec4(1, 0, 0, 1));  // float arithmetic would lose the 1
  EXPECT_EQ(r.row[1], Vec4(0, 1, 0, 2));
  EXPECT_EQ(r.row[2], Vec4(0, 0, 1, 3));

  // Rows are the transposed matrix: row c holds component c of each axis.
  Matrix m(Matrix3({1, 2, 3}, {4, 5, 6}, {7, 8, 9}), {10, 11, 12});
  const MatrixRows t = Rows(m);
  EXPECT_EQ(t.row[0], Vec4(1, 4, 7, 10));
  EXPECT_EQ(t.row[2], Vec4(3, 6, 9, 12));
  // The product part matches the float product.
  MatrixDPos c(Matrix3({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), VecD(0, 0, 0)), d(m, VecD(10, 11, 12));
  Matrix cd;
  // The same product by the float route. The entries are small whole numbers, which float holds
  // exactly, so the rows can be compared without a tolerance.
  Matrix(c, VecZero).mul(m, cd);
  const MatrixRows u = MulToRows(c, d);
  const MatrixRows v = Rows(cd);
  for (int i = 0; i < 3; i++) EXPECT_EQ(u.row[i], v.row[i]);
}

TEST_F(RandomTransforms, ArraysMatchOnePointAtATime) {
  const Matrix m = transform();
  Vec pts[13], dirs[13];
  for (int i = 0; i < 13; i++) pts[i] = dirs[i] = vec(5);
  // A zero vector has no direction; it must stay zero instead of turning into NaN when normalised.
  dirs[4] = VecZero;
  Vec p2[13], d2[13];
  std::copy(std::begin(pts), std::end(pts), p2);
  std::copy(std::begin(dirs), std::end(dirs), d2);
  Transform(p2, 13, m);
  // The count comes last here but second in Transform. Results are renormalised and ignore the
  // position, so the expected value below uses only the Matrix3 part and normalises it.
  TransformNormals(d2, m, 13);
  for (int i = 0; i < 13; i++) {
    EXPECT_TRUE(Equal(p2[i], pts[i] * m, 1e-5f)) << i;
    if (i == 4) {
      EXPECT_EQ(d2[i], VecZero);
      continue;
    }
    Vec d = dirs[i] * static_cast<const Matrix3&>(m);
    d.normalize();
    EXPECT_TRUE(Equal(d2[i], d, 1e-6f)) << i;
  }
  // A null array or a negative count must return without touching memory; getting past these calls
  // is the whole check. The cast is needed because Transform also has an overload for VecD
  // pointers.
  Transform(static_cast<Vec*>(nullptr), 5, m);
  Transform(p2, -1, m);
  TransformNormals(nullptr, m, 5);
}

TEST(Vec4, FromColorScalesEachChannel) {
  const Vec4 v(Color(255, 0, 51, 128));
  // The expected value uses the same factor rather than 1, since 255 * 0.003921569 is slightly
  // above 1. For 51 the linear result is 0.2, while an sRGB decode would give about 0.033.
  EXPECT_EQ(v.x, 255 * 0.003921569f);
  EXPECT_EQ(v.y, 0);
  EXPECT_NEAR(v.z, 0.2f, 1e-6f);  // no sRGB curve
  EXPECT_NEAR(v.w, 128 / 255.0f, 1e-6f);
}

}  // namespace
}  // namespace OV
