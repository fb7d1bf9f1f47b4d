// Mass properties against closed forms, and shifted and turned copies of the
// same solid against the rules for moving tensors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/physics/mass_props.h"

namespace {

using namespace OV;

constexpr double MassPi = 3.14159265358979323846;

// Three indices make one triangle. The corners must run the same way round on every face, outward
// here, because the volume is summed with signs.
struct Solid {
  std::vector<Vec> pts;
  std::vector<int32_t> ind;
};

Solid Cube(float h) {  // outward-wound
  Solid s;
  // The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is (h, -h, h).
  for (int i = 0; i < 8; i++) s.pts.push_back(Vec(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h));
  const int q[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  // Each face is split along the diagonal from its first to its third corner, which keeps the
  // winding and gives 12 triangles.
  for (auto& f : q) s.ind.insert(s.ind.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
  return s;
}

Solid Tetra() {  // corners 0, x, y, z
  return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}};
}

Solid Octa() {  // |x| + |y| + |z| <= 1
  Solid s{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, {}};
  // The loop values are indices into pts, not signs; the odd one of each pair is the negative
  // corner.
  for (int sx : {0, 1})
    for (int sy : {2, 3})
      for (int sz : {4, 5}) {
        // Outward when the signs' product orientation says so.
        bool flip = ((sx == 1) + (sy == 3) + (sz == 5)) & 1;
        // Each negative corner mirrors the triangle, so an odd number of them turns the winding
        // inward, and swapping two corners turns it back. For (-x, y, z) the order becomes 1, 4,
        // 2.
        if (flip)
          s.ind.insert(s.ind.end(), {sx, sz, sy});
        else
          s.ind.insert(s.ind.end(), {sx, sy, sz});
      }
  return s;
}

MassProps Of(const Solid& s, float density = 1) {
  return PolyhedronMass(s.pts.data(), s.ind.data(), int(s.ind.size() / 3), density);
}

void ExpectInertia(const Inertia& t, const Inertia& want, double eps) {
  EXPECT_NEAR(t.xx, want.xx, eps);
  EXPECT_NEAR(t.yy, want.yy, eps);
  EXPECT_NEAR(t.zz, want.zz, eps);
  EXPECT_NEAR(t.xy, want.xy, eps);
  EXPECT_NEAR(t.xz, want.xz, eps);
  EXPECT_NEAR(t.yz, want.yz, eps);
}

Inertia Diag(double a, double b, double c) {
  Inertia t;
  t.xx = a, t.yy = b, t.zz = c;
  return t;
}

TEST(MassProps, ClosedForms) {
  const double tet_m = 1.0 / 6;
  // Right tetrahedron about its centroid: diagonal m·3/80·... from the
  // second moments ∫x² = 1/60, ∫xy = 1/120 less the centroid's share.
  const double c = 0.25, sxx = 1.0 / 60 - tet_m * c * c, sxy = 1.0 / 120 - tet_m * c * c;
  Inertia tet = Diag(2 * sxx, 2 * sxx, 2 * sxx);
  tet.xy = tet.xz = tet.yz = -sxy;
  struct Case {
    const char* what;
    MassProps got;
    double mass;
    Vec center;
    Inertia inertia;
  } cases[] = {
      {"cube polyhedron", Of(Cube(0.5f), 2), 2, VecZero, Diag(2.0 / 6, 2.0 / 6, 2.0 / 6)},
      {"box", BoxMass(Vec(1, 0.5f, 0.25f), 1), 1, VecZero,
       Diag(1.0 / 12 * (1 + 0.25), 1.0 / 12 * (4 + 0.25), 1.0 / 12 * (4 + 1))},
      {"ball", BallMass(2, 1), 4.0 / 3 * MassPi * 8, VecZero, Diag(0.4 * 4 / 3 * MassPi * 8 * 4, 0.4 * 4 / 3 * MassPi * 8 * 4,
                                                              0.4 * 4 / 3 * MassPi * 8 * 4)},
      {"tetrahedron", Of(Tetra()), tet_m, Vec(0.25f), tet},
      {"octahedron", Of(Octa()), 4.0 / 3, VecZero, Diag(4.0 / 15, 4.0 / 15, 4.0 / 15)},
      {"capsule of height 0 is a ball", CapsuleMass(1, 0, 1), 4.0 / 3 * MassPi, VecZero,
       Diag(0.4 * 4 / 3 * MassPi, 0.4 * 4 / 3 * MassPi, 0.4 * 4 / 3 * MassPi)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_NEAR(k.got.mass, k.mass, 1e-5);
    EXPECT_NEAR(Dist(k.got.center, k.center), 0, 1e-5);
    ExpectInertia(k.got.inertia, k.inertia, 1e-4);
  }
}

TEST(MassProps, CapsuleIsCylinderAndBall) {
  // r 0.5, cylinder height 2: cylinder + a whole ball, by the parallel axis per half.
  MassProps p = CapsuleMass(0.5f, 1, 1);
  double r = 0.5, cyl = MassPi * r * r * 2, ball = 4.0 / 3 * MassPi * r * r * r;
  EXPECT_NEAR(p.mass, cyl + ball, 1e-6);
  EXPECT_NEAR(p.inertia.yy, cyl * r * r / 2 + 0.4 * ball * r * r, 1e-6);
  EXPECT_GT(p.inertia.xx, cyl * (3 * r * r + 4) / 12 + 0.4 * ball * r * r);
}

TEST(MassProps, ShiftedAndTurnedCopiesAgree) {
  Solid oct = Octa();
  Matrix m;
  // Dividing by the root of 14 makes the axis a unit vector.
  m.setRotate(Vec(1, 2, 3) / std::sqrt(14.0f), 0.7f);
  m.pos = Vec(3, -2, 5);
  Solid moved = oct;
  for (Vec& p : moved.pts) p = p * Matrix3(m) + m.pos;
  MassProps direct = Of(moved), transformed = Of(oct).transformed(m);
  EXPECT_NEAR(direct.mass, transformed.mass, 1e-5);
  EXPECT_NEAR(Dist(direct.center, transformed.center), 0, 1e-5);
  ExpectInertia(direct.inertia, transformed.inertia, 1e-4);

  // Two unit cubes side by side make a 2 x 1 x 1 box.
  Solid cube = Cube(0.5f);
  MassProps sum = Of(cube).transformed(Matrix(Matrix3Identity, Vec(-0.5f, 0, 0)));
  // Adding must move both tensors to the common centre. About y each cube brings 1/6 + 1 * 0.5²,
  // together 0.8333, the same as the box's 2 * (4 + 1) / 12.
  sum += Of(cube).transformed(Matrix(Matrix3Identity, Vec(0.5f, 0, 0)));
  MassProps box = BoxMass(Vec(1, 0.5f, 0.5f), 1);
  EXPECT_NEAR(sum.mass, box.mass, 1e-5);
  ExpectInertia(sum.inertia, box.inertia, 1e-5);
}

TEST(MassProps, DiagonalizeFindsPrincipalAxes) {
  Matrix3 r;
  r.setRotate(Vec(0.6f, 0, 0.8f), 1.1f);
  Inertia turned = Diag(1, 2, 5).rotated(r);
  Vec moments;
  Matrix3 axes;
  Diagonalize(turned, moments, axes);
  // A product of 1 means a right-handed frame; -1 would be a mirror image, which no rotation can
  // express.
  EXPECT_NEAR(Dot(Cross(axes.x, axes.y), axes.z), 1, 1e-5);
  // Back into the principal frame the tensor is diagonal with those moments.
  Matrix3 inv(Vec(axes.x.x, axes.y.x, axes.z.x), Vec(axes.x.y, axes.y.y, axes.z.y), Vec(axes.x.z, axes.y.z, axes.z.z));
  // The inverse of a rotation is its transpose, so inv is built from the axes' components row by
  // column.
  Inertia back = turned.rotated(inv);
  ExpectInertia(back, Diag(moments.x, moments.y, moments.z), 1e-5);
  std::vector<float> m = {moments.x, moments.y, moments.z};
  // Sorted first, since the test does not depend on the order in which the moments are returned.
  std::sort(m.begin(), m.end());
  EXPECT_NEAR(m[0], 1, 1e-5);
  EXPECT_NEAR(m[1], 2, 1e-5);
  EXPECT_NEAR(m[2], 5, 1e-5);
}

}  // namespace
