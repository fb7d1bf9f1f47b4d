// Shape generators: a mesh filled with a procedural primitive. Canonical
// shapes are built around the y axis and placed afterwards; a mesh without
// texture coordinates is welded so that its surface is closed.
//
// Map: limits and helpers | plane, boxes | balls | capsule, tube, cone |
//      torus | the Shape entry
#include <cmath>

#include "engine/math/scalar.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

namespace {

// --- Limits and helpers ---

constexpr float Eps = 1.0f / 32768;
constexpr float Pi2 = 6.2831855f;
constexpr float PiHalf = 1.5707964f;
constexpr uint64_t Directions = MESH_VTX_NORMAL | MESH_VTX_TANGENT | MESH_VTX_BINORMAL;
// Components these generators can fill. Flags are masked with it before create, so a request for
// anything else, such as a colour, is ignored rather than leaving an array nobody writes.
constexpr uint64_t Surface = Directions | MESH_VTX_UV0;

// Element counts whose largest array stays within 2^31 bytes (a Vec per
// vertex, a VecI4 per quad); larger requests leave the mesh empty. Counts
// come in as doubles so that products of huge resolutions cannot wrap.
bool Fits(double vtxs, double tris, double quads) {
  constexpr double Max = INT32_MAX;
  // Each element takes at least a byte, so a request that passes also has counts that fit an int.
  // The narrowing casts in the generators rely on this, so the check has to run before them.
  return vtxs >= 0 && tris >= 0 && quads >= 0 && vtxs * sizeof(Vec) <= Max && tris * sizeof(VecI) <= Max &&
         quads * sizeof(VecI4) <= Max;
}

bool Finite(float v) { return std::isfinite(v); }
bool Finite(const Vec& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// A negative value asks for the default and a small one is raised to the minimum: with 12 and 3,
// -1 gives 12, 0 gives 3 and 20 stays 20.
int Pick(int value, int negative, int minimum) { return value < 0 ? negative : value < minimum ? minimum : value; }

void Weld(MeshBase& m) { m.weldVtx(MESH_ALL, Eps, 0.9999995f); }

// Unit vector in the xz plane, from +x at 0 towards +z at a quarter turn. After a full turn the
// result equals the first one only up to rounding, so closing a seam depends on the weld
// tolerance.
Vec Angle(float a) {
  float c, s;
  CosSin(c, s, a);
  return Vec(c, 0, s);
}

// Appends src's components that dst holds, with its faces renumbered.
void Append(MeshBase& dst, const MeshBase& src, int v0, int q0) {
  // dst must already be sized for the added part, and src must hold every component dst holds, as
  // only dst's arrays are tested. Only quads are carried over; triangles and edges in src are not.
  for (int i = 0; i < src.vtxs; i++) {
    dst.vtxPos[v0 + i] = src.vtxPos[i];
    if (dst.vtxNrm) dst.vtxNrm[v0 + i] = src.vtxNrm[i];
    if (dst.vtxTan) dst.vtxTan[v0 + i] = src.vtxTan[i];
    if (dst.vtxBin) dst.vtxBin[v0 + i] = src.vtxBin[i];
    if (dst.vtxUV[0]) dst.vtxUV[0][v0 + i] = src.vtxUV[0][i];
  }
  for (int q = 0; q < src.quads; q++) {
    const VecI4& c = src.quadInd[q];
    dst.quadInd[q0 + q].set(c.x + v0, c.y + v0, c.z + v0, c.w + v0);
  }
}

// Normals as positions on a unit ball, then placed, then tangents.
void FinishBall(MeshBase& m, const Ball& ball, uint64_t flags) {
  // The normals have to be taken before scaleMove: only while the ball has radius 1 and sits at
  // the origin is a position also its own normal.
  if (flags & MESH_VTX_NORMAL) {
    m.include(MESH_VTX_NORMAL);
    for (int i = 0; i < m.vtxs; i++) m.vtxNrm[i] = m.vtxPos[i];
  }
  m.scaleMove(Vec(ball.r), ball.pos);
  if (flags & (MESH_VTX_TANGENT | MESH_VTX_BINORMAL)) m.setTangents();
}

bool BallUsable(const Ball& b) { return Finite(b.r) && Finite(b.pos); }

}  // namespace

// --- Plane, boxes ---

MeshBase& MeshBase::createPlane(int x_res, int y_res, uint64_t flags) {
  // The resolution counts vertexes along a side, not cells: 3 by 3 gives 9 vertexes and 4 quads,
  // and anything below 2 becomes a single quad. The 64-bit type keeps X * Y from wrapping before
  // the limits are tested.
  const int64_t X = x_res < 2 ? 2 : x_res, Y = y_res < 2 ? 2 : y_res;
  if (!Fits(double(X) * double(Y), 0, double(X - 1) * double(Y - 1))) return del();
  create(int(X * Y), 0, 0, int((X - 1) * (Y - 1)), flags & Surface);
  for (int j = 0; j < Y; j++)
    for (int i = 0; i < X; i++) {
      const int v = int(j * X + i);
      vtxPos[v].set(float(i) / float(X - 1), float(j) / float(Y - 1), 0);
      if (vtxNrm) vtxNrm[v].set(0, 0, -1);
      if (vtxTan) vtxTan[v].set(1, 0, 0);
      if (vtxBin) vtxBin[v].set(0, -1, 0);
    }
  for (int j = 0; j < Y - 1; j++)
    for (int i = 0; i < X - 1; i++) {
      const int x = int(X);
      // Corners run from the row at j + 1 back to row j, so that the cross product of successive
      // edges points along -z, like the normals set above. With x = 2 the single quad is 2, 3, 1,
      // 0.
      quadInd[j * (x - 1) + i].set(x * (j + 1) + i, x * (j + 1) + i + 1, x * j + i + 1, x * j + i);
    }
  if (vtxUV[0]) setUVFromXY(0, 1);
  return *this;
}

MeshBase& MeshBase::createBoxCorners(const Box& box) {
  create(8, 0, 0, 6, 0);
  // The bits of c choose the maximum side per axis: bit 0 for x, bit 1 for y, bit 2 for z. Corner
  // 5 is therefore (max.x, min.y, max.z), and the Faces table depends on this numbering.
  for (int c = 0; c < 8; c++)
    vtxPos[c].set(c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y, c & 4 ? box.max.z : box.min.z);
  // Faces in the order +x, -x, +y, -y, +z, -z, each wound so that its edges' cross product points
  // outwards. The first, 3 7 5 1, is exactly the corners with bit 0 set.
  static constexpr int Faces[6][4] = {{3, 7, 5, 1}, {0, 4, 6, 2}, {6, 7, 3, 2},
                                      {0, 1, 5, 4}, {7, 6, 4, 5}, {1, 0, 2, 3}};
  for (int q = 0; q < 6; q++) quadInd[q].set(Faces[q][0], Faces[q][1], Faces[q][2], Faces[q][3]);
  return *this;
}

// The matrix places a cube spanning 0..1 on each axis, not one centred on the origin. One plane is
// built, then copied, turned and appended six times; resolution is passed to createPlane and so
// counts vertexes along an edge.
MeshBase& MeshBase::createBox(const Matrix& matrix, uint64_t flags, int resolution) {
  MeshBase face;
  face.createPlane(resolution, resolution, flags);
  if (!face.vtxs || !Fits(int64_t(face.vtxs) * 6, 0, int64_t(face.quads) * 6)) return del();
  // The mask comes from the face actually built, not from flags, so this mesh never holds a
  // component that Append would look for in a side and not find.
  create(face.vtxs * 6, 0, 0, face.quads * 6, face.componentMask() & Surface);
  const Vec centre(0.5f);
  for (int f = 0; f < 6; f++) {
    MeshBase side;
    side.copy(face);
    Matrix m(Matrix3().setCubeFace(f), VecZero);
    // The face lies in z = 0 over the unit square, so it must turn about the cube's middle, not
    // the origin, to land on the other sides. The caller's matrix comes after that.
    m.anchor(centre);
    m.mul(matrix);
    side.transform(m);
    Append(*this, side, f * face.vtxs, f * face.quads);
  }
  // Welding happens only when nothing beyond normals was asked for; tangents, binormals or texture
  // coordinates keep the faces apart. With no components and resolution 2, the 24 face corners
  // come down to 8.
  if (!(flags & Surface & ~MESH_VTX_NORMAL)) Weld(*this);
  return *this;
}

// --- Balls ---

MeshBase& MeshBase::createCubeBall(const Ball& ball, uint64_t flags, int resolution) {
  if (!BallUsable(ball)) return del();
  // Here the resolution counts cells along a cube edge, unlike in createPlane: a negative value
  // means 8, which gives 9 * 9 * 6 = 486 vertexes and 384 quads before any weld. Zero becomes 1.
  const int64_t n = resolution < 0 ? 8 : resolution < 1 ? 1 : resolution;
  if (!Fits(double(n + 1) * double(n + 1) * 6, 0, double(n) * double(n) * 6)) return del();
  const int64_t per = (n + 1) * (n + 1);
  const int N = int(n);
  // Normals and tangents are left out here because FinishBall adds them later. Until then the weld
  // has only positions to deal with.
  create(int(per * 6), 0, 0, int(n * n * 6), flags & MESH_VTX_UV0);
  for (int k = 0; k < 6; k++)
    for (int d = 0; d <= N; d++)
      for (int c = 0; c <= N; c++) {
        // The tangent of evenly spaced angles from -45 to 45 degrees gives cells of even angle
        // once projected onto the ball. With N = 4 the steps are -1, -0.414, 0, 0.414, 1, where an
        // even split of the cube would have 0.5 and bunch cells towards the corners.
        const float e = std::tan(float(d) / float(N) * PiHalf - PiHalf * 0.5f);
        const float g = std::tan(float(c) / float(N) * PiHalf - PiHalf * 0.5f);
        Vec p;
        switch (k) {
          case 0: p.set(1, e, g); break;
          case 1: p.set(-1, e, -g); break;
          case 2: p.set(g, 1, e); break;
          case 3: p.set(g, -1, -e); break;
          case 4: p.set(-g, e, 1); break;
          default: p.set(g, e, -1); break;
        }
        const int v = int(k * per) + d * (N + 1) + c;
        vtxPos[v] = p;
        if (vtxUV[0]) vtxUV[0][v].set(float(c) / float(N), 1 - float(d) / float(N));
      }
  for (int k = 0; k < 6; k++)
    for (int J = 0; J < N; J++)
      for (int c = 0; c < N; c++) {
        const int s = int(k * per) + J * (N + 1);
        quadInd[(k * N + J) * N + c].set(s + c + 1, s + c, s + N + 1 + c, s + N + 2 + c);
      }
  // Neighbouring faces compute the same points along their common edge, and these are merged here.
  // Doing it before FinishBall applies the radius keeps the fixed tolerance relative to a
  // unit-sized shape, so a tiny ball does not collapse.
  if (!(flags & MESH_VTX_UV0)) Weld(*this);
  Normalize(vtxPos, vtxs);
  FinishBall(*this, ball, flags);
  return *this;
}

namespace {

// The squares of the two add up to 1, so the 12 vertexes already lie on the unit ball and
// resolution 0 can skip Normalize.
constexpr float IcoA = 0.5257311f, IcoB = 0.8506508f;
constexpr float IcoVertexes[12][3] = {
    {IcoA, 0, -IcoB}, {-IcoA, 0, -IcoB}, {IcoA, 0, IcoB},  {-IcoA, 0, IcoB}, {0, -IcoB, -IcoA}, {0, -IcoB, IcoA},
    {0, IcoB, -IcoA}, {0, IcoB, IcoA},   {-IcoB, -IcoA, 0}, {IcoB, -IcoA, 0}, {-IcoB, IcoA, 0},  {IcoB, IcoA, 0}};
constexpr int IcoTris[20][3] = {{0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},
                                {8, 10, 1}, {8, 3, 10}, {5, 3, 8},  {5, 2, 3},  {2, 7, 3},
                                {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6}, {0, 1, 6},
                                {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11}};

Vec IcoVertex(int i) { return Vec(IcoVertexes[i][0], IcoVertexes[i][1], IcoVertexes[i][2]); }

}  // namespace

MeshBase& MeshBase::createIcoBall(const Ball& ball, uint64_t flags, int resolution) {
  if (!BallUsable(ball)) return del();
  // The plain icosahedron shares its 12 vertexes from the start and needs no weld. Neither branch
  // creates texture coordinates, even when flags ask for them.
  if (resolution == 0) {
    create(12, 0, 20, 0, 0);
    for (int i = 0; i < 12; i++) vtxPos[i] = IcoVertex(i);
    for (int t = 0; t < 20; t++) triInd[t].set(IcoTris[t][0], IcoTris[t][1], IcoTris[t][2]);
    FinishBall(*this, ball, flags);
    return *this;
  }
  // Segments per triangle edge, one more than the resolution. Resolution 1 splits each face into 4
  // triangles: 80 triangles and 120 vertexes, of which 42 remain after the weld.
  const int64_t s = resolution < 0 ? 4 : int64_t(resolution) + 1;
  if (!Fits(double(s + 1) * double(s + 2) * 10, double(s) * double(s) * 20, 0)) return del();
  const int64_t per_vtx = (s + 1) * (s + 2) / 2, per_tri = s * s;
  const int S = int(s);
  create(int(per_vtx * 20), 0, int(per_tri * 20), 0, 0);
  int v = 0, t = 0;
  for (int f = 19; f >= 0; f--) {
    const Vec a = IcoVertex(IcoTris[f][0]), b = IcoVertex(IcoTris[f][1]), c = IcoVertex(IcoTris[f][2]);
    const int base = v;
    for (int j = 0; j <= S; j++)
      for (int k = 0; k <= S - j; k++) vtxPos[v++] = a + (b - a) * (float(k) / float(S)) + (c - a) * (float(j) / float(S));
    // Row j starts after the rows below it, each one vertex shorter than the last.
    auto at = [&](int j, int k) { return base + j * (S + 1) - j * (j - 1) / 2 + k; };
    // Each cell gives one triangle, and a second one fills the gap beside it except at the end of
    // a row. For S = 2 the rows start at offsets 0, 3 and 5 and hold 3 and 1 triangles, S * S in
    // total.
    for (int j = 0; j < S; j++)
      for (int k = 0; k < S - j; k++) {
        triInd[t++].set(at(j, k), at(j, k + 1), at(j + 1, k));
        if (k < S - j - 1) triInd[t++].set(at(j, k + 1), at(j + 1, k + 1), at(j + 1, k));
      }
  }
  Weld(*this);
  // Until here the points lie on the flat icosahedron faces; this pushes them out to the unit
  // ball, which FinishBall needs for its normals.
  Normalize(vtxPos, vtxs);
  FinishBall(*this, ball, flags);
  return *this;
}

MeshBase& MeshBase::createIcoHalfBall(const Ball& ball, uint64_t flags, int resolution) {
  if (!BallUsable(ball)) return del();
  // Built at unit size without any components, so the tests against y = 0 hold for every placement
  // and the rim can be moved below without leaving outdated normals behind.
  createIcoBall(Ball(1, VecZero), 0, resolution);
  Mems<bool> keep;
  keep.setNum(vtxs);
  for (int i = 0; i < vtxs; i++) keep[i] = false;
  for (int t = 0; t < tris; t++) {
    const int* c = &triInd[t].x;
    // A triangle with one corner above the equator keeps all its corners, including those below,
    // so the surface reaches past y = 0 and can then be trimmed to it.
    if (vtxPos[c[0]].y > Eps || vtxPos[c[1]].y > Eps || vtxPos[c[2]].y > Eps)
      for (int k = 0; k < 3; k++) keep[c[k]] = true;
  }
  keepVtx(keep);
  for (int i = 0; i < vtxs; i++) {
    // Corners below the equator are flattened onto it and pushed back to radius 1. At resolution
    // 0, (-0.85, -0.53, 0) becomes (-1, 0, 0). The rim is left open, without a cap.
    if (vtxPos[i].y >= 0) continue;
    vtxPos[i].y = 0;
    vtxPos[i].normalize();
  }
  FinishBall(*this, ball, flags);
  return *this;
}

// --- Capsule, tube, cone ---

MeshBase& MeshBase::createCapsule(const Capsule& capsule, uint64_t flags, int slices, int rings) {
  const float r = capsule.r, h = capsule.h;
  if (!Finite(r) || !Finite(h) || !Finite(capsule.pos) || !Finite(capsule.up)) return del();
  const int64_t s = Pick(slices, 12, 3), d = Pick(rings, 5, 2);
  // h is the full height, round ends included. With r = 1 and h = 4 the straight part reaches w =
  // 1 either side of the middle and the poles lie at o = 2. When h is at most 2 * r the shape is a
  // ball of radius r and h has no further effect.
  const bool cylinder = h > 2 * r;
  const float w = cylinder ? h / 2 - r : 0, o = cylinder ? h / 2 : r;
  if (!Fits(double(d - 1) * double(s + 1) * 2 + 2, 2.0 * double(s), 2.0 * double(s) * double(d - 1))) return del();
  const int64_t R = s + 1, g = (d - 1) * R;
  const int64_t quad_count = 2 * s * (d - 2) + (cylinder ? s : 0);
  const int S = int(s), D = int(d), G = int(g), Rn = int(R);
  // The upper half's rings come first, then the lower half's, then the two poles. With 12 slices
  // and 5 rings, G is 4 * 13 = 52, the poles are 104 and 105, and there are 84 quads when a
  // straight part exists.
  create(2 * G + 2, 0, 2 * S, int(quad_count), flags & MESH_VTX_UV0);
  auto U = [&](int v, int k) { return v * Rn + k; };
  auto L = [&](int v, int k) { return G + v * Rn + k; };
  for (int v = 0; v <= D - 2; v++)
    for (int k = 0; k <= S; k++) {
      float cp, sp;
      CosSin(cp, sp, float(v) * (PiHalf / float(D - 1)));
      const Vec ring = Angle(Pi2 * float(k) / float(S)) * (r * cp);
      vtxPos[U(v, k)].set(ring.x, r * sp + w, ring.z);
      vtxPos[L(v, k)].set(ring.x, -(r * sp + w), ring.z);
      if (!vtxUV[0]) continue;
      // The coordinate follows the ring number, not the ring's height, within the round part. For
      // r = 1 and h = 4, ring 0 gets 0.75 above and 0.25 below, which leaves the middle half of
      // the texture to the straight part.
      const float y = (r * float(v) / float(D - 1) + w) / o * 0.5f + 0.5f;
      vtxUV[0][U(v, k)].set(float(k) / float(S), y);
      vtxUV[0][L(v, k)].set(float(k) / float(S), 1 - y);
    }
  vtxPos[2 * G].set(0, o, 0);
  vtxPos[2 * G + 1].set(0, -o, 0);
  if (vtxUV[0]) vtxUV[0][2 * G].set(0.5f, 1), vtxUV[0][2 * G + 1].set(0.5f, 0);
  int q = 0;
  for (int k = 1; k <= S; k++) {
    triInd[k - 1].set(U(D - 2, k), U(D - 2, k - 1), 2 * G);
    triInd[S + k - 1].set(L(D - 2, k - 1), L(D - 2, k), 2 * G + 1);
    for (int v = 0; v <= D - 3; v++) {
      quadInd[q++].set(U(v, k), U(v, k - 1), U(v + 1, k - 1), U(v + 1, k));
      quadInd[q++].set(L(v + 1, k), L(v + 1, k - 1), L(v, k - 1), L(v, k));
    }
    // Joins the two innermost rings. Without a straight part these coincide at y = 0, so a quad
    // here would have no area.
    if (cylinder) quadInd[q++].set(L(0, k), L(0, k - 1), U(0, k - 1), U(0, k));
  }
  if (!vtxUV[0]) Weld(*this);
  transform(Matrix().setPosUp(capsule.pos, capsule.up));
  if (flags & MESH_VTX_NORMAL) {
    // With texture coordinates the seam and, on a ball, the middle ring remain as separate
    // vertexes in one place. Marking the duplicates first lets the normals agree across them; the
    // marks are only needed for that step and are removed again.
    setVtxDup(0, Eps, 0.9999995f);
    setNormalsAreaWeighted();
    exclude(MESH_VTX_DUP);
  }
  if (flags & (MESH_VTX_TANGENT | MESH_VTX_BINORMAL)) setTangents();
  return *this;
}

MeshBase& MeshBase::createTube(const Tube& tube, uint64_t flags, int slices) {
  if (!Finite(tube.r) || !Finite(tube.h) || !Finite(tube.pos) || !Finite(tube.up)) return del();
  const int64_t d64 = Pick(slices, 12, 3);
  if (!Fits(4 * d64 + 2, 2 * d64 - 4, d64)) return del();
  const int d = int(d64);
  // Top cap, bottom cap, then two side rings of d + 1 vertexes. For 12 slices that is 50 vertexes,
  // 20 cap triangles and 12 quads. Caps and side do not share vertexes because their normals
  // differ.
  create(4 * d + 2, 0, 2 * d - 4, d, flags & Surface);
  const float half = tube.h / 2;
  for (int k = 0; k <= d; k++) {
    const Vec a = Angle(Pi2 * float(k) / float(d));
    if (k < d) {  // caps
      for (int side = 0; side < 2; side++) {
        const int v = side * d + k;
        const float y = side ? -1.0f : 1.0f;
        vtxPos[v].set(tube.r * a.x, half * y, tube.r * a.z);
        if (vtxNrm) vtxNrm[v].set(0, y, 0);
        if (vtxTan) vtxTan[v].set(1, 0, 0);
        if (vtxBin) vtxBin[v].set(0, 0, -y);
        if (vtxUV[0]) vtxUV[0][v].set(0.5f + 0.5f * a.x, 0.5f - 0.5f * a.z * y);
      }
    }
    for (int side = 0; side < 2; side++) {  // the side's two rings, seam doubled
      const int v = 2 * d + side * (d + 1) + k;
      vtxPos[v].set(tube.r * a.x, side ? -half : half, tube.r * a.z);
      if (vtxNrm) vtxNrm[v] = a;
      if (vtxTan) vtxTan[v].set(-a.z, 0, a.x);
      if (vtxBin) vtxBin[v].set(0, -1, 0);
      if (vtxUV[0]) vtxUV[0][v].set(float(k) / float(d), float(side));
    }
  }
  for (int k = 1; k <= d - 2; k++) {
    // Each cap is a fan from its first vertex, hence d - 2 triangles. The bottom one runs the
    // other way round so that it faces down.
    triInd[k - 1].set(0, k + 1, k);
    triInd[d - 2 + k - 1].set(d, d + k, d + k + 1);
  }
  for (int k = 0; k < d; k++) quadInd[k].set(2 * d + k, 2 * d + k + 1, 3 * d + 2 + k, 3 * d + 1 + k);
  if (!vtxUV[0]) Weld(*this);
  transform(Matrix().setPosUp(tube.pos, tube.up));
  return *this;
}

namespace {

// One vertex of a cone's side at angle a, height y and radius rr.
struct ConeSide {
  MeshBase& m;
  // Radial and y parts of the side's normal. The slant is straight, so one pair serves the whole
  // side and only the angle changes.
  float nx, ny;
  // Mind the argument order: uv_y comes before uv_x, and both are floats, so a swapped call would
  // still compile.
  void set(int v, const Vec& a, float rr, float y, float uv_y, float uv_x) const {
    m.vtxPos[v].set(rr * a.x, y, rr * a.z);
    if (m.vtxNrm) m.vtxNrm[v].set(nx * a.x, ny, nx * a.z);
    if (m.vtxTan) m.vtxTan[v].set(-a.z, 0, a.x);
    if (m.vtxBin) m.vtxBin[v].set(ny * a.x, -nx, ny * a.z);
    if (m.vtxUV[0]) m.vtxUV[0][v].set(uv_x, uv_y);
  }
};

// A cap vertex: the ring's point with the cap's facing (y = +1 top, -1 bottom).
void ConeCap(MeshBase& m, int v, const Vec& a, float rr, float y, float facing) {
  m.vtxPos[v].set(rr * a.x, y, rr * a.z);
  if (m.vtxNrm) m.vtxNrm[v].set(0, facing, 0);
  if (m.vtxTan) m.vtxTan[v].set(1, 0, 0);
  if (m.vtxBin) m.vtxBin[v].set(0, 0, -facing);
  if (m.vtxUV[0]) m.vtxUV[0][v].set(0.5f + 0.5f * a.x, 0.5f - 0.5f * a.z * facing);
}

}  // namespace

MeshBase& MeshBase::createCone(const Cone& cone, uint64_t flags, int slices) {
  const float lo = cone.r_low, hi = cone.r_high, h = cone.h;
  if (!Finite(lo) || !Finite(hi) || !Finite(h) || !Finite(cone.pos) || !Finite(cone.up)) return del();
  // A radius up to Eps counts as a point, negative ones included. One such end makes a pointed
  // cone below; two leave nothing to build.
  if (lo <= Eps && hi <= Eps) return del();
  const int64_t s64 = Pick(slices, 12, 3);
  if (!Fits(4 * s64 + 2, 2 * s64, s64)) return del();
  const int s = int(s64);
  const Vec2 perp = PerpN(Vec2(hi - lo, h));
  const ConeSide side{*this, perp.x, perp.y};
  auto angle = [&](int k) { return Angle(Pi2 * float(k) / float(s)); };
  auto u = [&](int k) { return float(k) / float(s); };
  if (lo <= Eps || hi <= Eps) {
    // One cap, one side ring and an apex vertex per slice.
    const bool top_cap = lo <= Eps;
    // The low end lies at y = 0 and the high end at y = h, so cone.pos is the middle of the low
    // end, whereas a tube is centred on its position.
    const float ring_y = top_cap ? h : 0, apex_y = top_cap ? 0 : h, ring_r = top_cap ? hi : lo;
    create(s + 2 * (s + 1), 0, 2 * s - 2, 0, flags & Surface);
    for (int k = 0; k <= s; k++) {
      if (k < s) ConeCap(*this, k, angle(k), ring_r, ring_y, top_cap ? 1.0f : -1.0f);
      side.set(s + k, angle(k), ring_r, ring_y, top_cap ? 0.0f : 1.0f, u(k));
      // The apex is repeated for each angle, since one shared vertex could not carry the different
      // side normals that meet there.
      side.set(2 * s + 1 + k, angle(k), 0, apex_y, 0, 0.5f);
      // Replaces the coordinate side.set has just written, so that the apex gets the opposite v to
      // its ring: 1 against 0 with the cap on top, 0 against 1 otherwise.
      if (vtxUV[0]) vtxUV[0][2 * s + 1 + k].set(0.5f, top_cap ? 1.0f : 0.0f);
    }
    int t = 0;
    for (int k = 1; k <= s - 2; k++) triInd[t++] = top_cap ? VecI(0, k + 1, k) : VecI(0, k, k + 1);
    for (int k = 0; k < s; k++)
      triInd[t++] = top_cap ? VecI(s + k, s + k + 1, 2 * s + 1 + k) : VecI(2 * s + 1 + k, s + k + 1, s + k);
  } else {
    create(2 * (2 * s + 1), 0, 2 * s - 4, s, flags & Surface);
    for (int k = 0; k <= s; k++) {
      if (k < s) {
        ConeCap(*this, k, angle(k), hi, h, 1);
        ConeCap(*this, s + k, angle(k), lo, 0, -1);
      }
      side.set(2 * s + k, angle(k), hi, h, 0, u(k));
      side.set(3 * s + 1 + k, angle(k), lo, 0, 1, u(k));
    }
    for (int k = 1; k <= s - 2; k++) {
      triInd[k - 1].set(0, k + 1, k);
      triInd[s - 2 + k - 1].set(s, s + k, s + k + 1);
    }
    for (int k = 0; k < s; k++) quadInd[k].set(2 * s + k, 2 * s + k + 1, 3 * s + 2 + k, 3 * s + 1 + k);
  }
  transform(Matrix().setPosUp(cone.pos, cone.up));
  if (!vtxUV[0]) Weld(*this);
  return *this;
}

// --- Torus ---

MeshBase& MeshBase::createTorus(const Torus& torus, uint64_t flags, int ring_slices, int tube_slices) {
  if (!Finite(torus.R) || !Finite(torus.r) || !Finite(torus.pos) || !Finite(torus.perp)) return del();
  const int64_t s64 = Pick(ring_slices, 12, 3), t64 = Pick(tube_slices, 12, 3);
  if (!Fits(double(s64 + 1) * double(t64 + 1), 0, double(s64) * double(t64))) return del();
  const int s = int(s64), t = int(t64);
  create((s + 1) * (t + 1), 0, 0, s * t, flags & Surface);
  // The torus is computed directly along these axes, so no transform follows and normals and
  // tangents are already in their final directions.
  const Matrix frame = Matrix().setPosUp(torus.pos, torus.perp);
  for (int i = 0; i <= s; i++) {
    float ca, sa;
    CosSin(ca, sa, Pi2 * float(i) / float(s));
    const Vec D = frame.x * ca + frame.z * sa;
    for (int j = 0; j <= t; j++) {
      float cb, sb;
      CosSin(cb, sb, Pi2 * float(j) / float(t));
      const Vec N = frame.y * sb + D * cb;
      const int v = i * (t + 1) + j;
      // D points from the centre to the middle of the tube and N from there to the surface. With R
      // = 3 and r = 1, j = 0 lies 4 from the centre and half a turn of the tube later 2.
      vtxPos[v] = torus.pos + D * torus.R + N * torus.r;
      if (vtxNrm) vtxNrm[v] = N;
      // Points against growing i because u falls from 4 to 0 as i rises; the tangent thus follows
      // increasing u, and the binormal increasing v. Changing the sign of one calls for changing
      // the other.
      if (vtxTan) vtxTan[v] = frame.x * sa - frame.z * ca;
      if (vtxBin) vtxBin[v] = frame.y * cb - D * sb;
      if (vtxUV[0]) vtxUV[0][v].set(4 - 4 * float(i) / float(s), float(j) / float(t));
    }
  }
  for (int i = 1; i <= s; i++)
    for (int j = 0; j < t; j++) {
      auto at = [&](int a, int b) { return a * (t + 1) + b; };
      quadInd[(i - 1) * t + j].set(at(i - 1, j), at(i - 1, j + 1), at(i, j + 1), at(i, j));
    }
  if (!vtxUV[0]) Weld(*this);
  return *this;
}

// --- The Shape entry ---

MeshBase& MeshBase::createShape(const Shape& shape, uint64_t flags, int resolution, int resolution2) {
  // The resolutions mean different things per shape: vertexes per edge for boxes, cells per cube
  // edge for balls, slices otherwise. Only the capsule (rings) and the torus (tube slices) use
  // resolution2.
  switch (shape.type) {
    case SHAPE_BOX:
    case SHAPE_OBOX: {
      const Box& b = shape.type == SHAPE_BOX ? shape.box : shape.obox.box;
      // createBox expects a matrix for the 0..1 cube, so the box's size becomes the scale and its
      // minimum corner the position; an oriented box then applies its own matrix on top.
      Matrix m = Matrix().setScalePos(b.max - b.min, b.min);
      if (shape.type == SHAPE_OBOX) m.mul(shape.obox.matrix);
      return createBox(m, flags, resolution);
    }
    case SHAPE_BALL: return createCubeBall(shape.ball, flags, resolution);
    case SHAPE_CAPSULE: return createCapsule(shape.capsule, flags, resolution, resolution2);
    case SHAPE_TUBE: return createTube(shape.tube, flags, resolution);
    case SHAPE_TORUS: return createTorus(shape.torus, flags, resolution, resolution2);
    case SHAPE_CONE: return createCone(shape.cone, flags, resolution);
    default: return del();
  }
}

}  // namespace OV
