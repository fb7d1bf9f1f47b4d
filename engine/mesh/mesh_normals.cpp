// Shading frame of a CPU mesh: face normals, area- and angle-weighted vertex
// normals, tangents and binormals from UV set 0, and planar UVs. Vertex
// results are shared by duplicate groups (MESH_VTX_DUP): accumulated on the
// representative over the faces of the whole group, then copied.
#include <cmath>

#include "engine/math/angle.h"
#include "engine/math/tri.h"
#include "engine/mesh/mesh_faces.h"

namespace OV {

using namespace mesh;

namespace {

bool Valid(const MeshBase& m, int v) { return v >= 0 && v < m.vtxs; }

// Calls add(corner vertex, corner number, face code) for the mapped corners of every face.
template <typename FACE> void EachFace(const MeshBase& m, FACE face) {
  for (int t = 0; m.triInd && t < m.tris; t++) {
    // Corners become their group's representatives here, so callbacks add a whole group's sums in
    // one place. A face with a corner out of range is skipped whole.
    int c[4] = {Rep(m, m.triInd[t].x), Rep(m, m.triInd[t].y), Rep(m, m.triInd[t].z), -1};
    if (Valid(m, c[0]) && Valid(m, c[1]) && Valid(m, c[2])) face(c, 3, t);
  }
  for (int q = 0; m.quadInd && q < m.quads; q++) {
    const VecI4& i = m.quadInd[q];
    int c[4] = {Rep(m, i.x), Rep(m, i.y), Rep(m, i.z), Rep(m, i.w)};
    // The quad's index goes out encoded, and callers decode it with FaceIndex; a triangle's code
    // is its plain index.
    if (Valid(m, c[0]) && Valid(m, c[1]) && Valid(m, c[2]) && Valid(m, c[3])) face(c, 4, FaceCodeQuad(q));
  }
}

// Works in place because a representative names itself, so its own value is still intact when its
// duplicates read it.
void CopyFromRepresentatives(MeshBase& m, Vec* v) {
  if (!m.vtxDup) return;
  for (int i = 0; i < m.vtxs; i++)
    if (Valid(m, m.vtxDup[i])) v[i] = v[m.vtxDup[i]];
}

// Splits the quad along the diagonal from corner 1 to corner 3 and adds both halves unnormalized,
// so the length still carries the area.
Vec QuadCross(const Vec* p, const int* c) {
  return GetNormalU(p[c[0]], p[c[1]], p[c[3]]) + GetNormalU(p[c[1]], p[c[2]], p[c[3]]);
}

}  // namespace

MeshBase& MeshBase::setFaceNormals() {
  if (!vtxPos) return *this;
  include(MESH_TRI_NORMAL | MESH_QUAD_NORMAL);
  for (int t = 0; triInd && t < tris; t++) {
    const VecI& i = triInd[t];
    triNrm[t] = Valid(*this, i.x) && Valid(*this, i.y) && Valid(*this, i.z)
                    ? GetNormal(vtxPos[i.x], vtxPos[i.y], vtxPos[i.z]) : VecZero;
  }
  for (int q = 0; quadInd && q < quads; q++) {
    const VecI4& i = quadInd[q];
    // The quad normal comes from corners x, y and w; z has no influence on it.
    quadNrm[q] = Valid(*this, i.x) && Valid(*this, i.y) && Valid(*this, i.w)
                     ? GetNormal(vtxPos[i.x], vtxPos[i.y], vtxPos[i.w]) : VecZero;
  }
  return *this;
}

MeshBase& MeshBase::setNormalsAreaWeighted() {
  include(MESH_VTX_NORMAL);
  if (!vtxNrm) return *this;
  for (int i = 0; i < vtxs; i++) vtxNrm[i].zero();
  if (vtxPos)
    EachFace(*this, [&](const int* c, int n, int) {
      // The face vector is added unnormalized, so larger faces pull the shared normal harder.
      const Vec add = n == 3 ? GetNormalU(vtxPos[c[0]], vtxPos[c[1]], vtxPos[c[2]]) : QuadCross(vtxPos, c);
      for (int k = 0; k < n; k++) vtxNrm[c[k]] += add;
    });
  // The test is written as not greater than zero so that a NaN length fails it too. Vertexes
  // without a usable sum point up the y axis.
  for (int i = 0; i < vtxs; i++)
    if (!(vtxNrm[i].normalize() > 0) || NotFinite(vtxNrm[i].x)) vtxNrm[i].set(0, 1, 0);
  CopyFromRepresentatives(*this, vtxNrm);
  return *this;
}

MeshBase& MeshBase::setNormalsAngleWeighted() {
  include(MESH_VTX_NORMAL);
  if (!vtxNrm) return *this;
  for (int i = 0; i < vtxs; i++) vtxNrm[i].zero();
  if (vtxPos)
    EachFace(*this, [&](const int* c, int n, int code) {
      Vec normal;
      if (n == 3) {
        // Stored face normals are used as they are, so positions changed since setFaceNormals need
        // it called again first.
        normal = triNrm ? triNrm[code] : GetNormal(vtxPos[c[0]], vtxPos[c[1]], vtxPos[c[2]]);
      } else {
        normal = quadNrm ? quadNrm[FaceIndex(code)] : QuadCross(vtxPos, c);
        if (!quadNrm) normal.normalize();
      }
      float last = float(M_PI);
      for (int k = 0; k < n; k++) {
        const Vec& p = vtxPos[c[k]];
        float angle;
        if (n == 3 && k == 2) {
          angle = last;  // the third angle completes the two others to pi
        } else {
          angle = AngleBetween(vtxPos[c[(k + 1) % n]] - p, vtxPos[c[(k + n - 1) % n]] - p);
          // Corners of 90 and 60 degrees leave 30 for the third, which saves one angle
          // computation. Quads measure all four corners.
          last -= angle;
        }
        vtxNrm[c[k]] += normal * angle;
      }
    });
  for (int i = 0; i < vtxs; i++) {
    vtxNrm[i].normalize();
    // Here an unusable normal becomes zero, not the y axis that the area-weighted version falls
    // back to.
    if (NotFinite(vtxNrm[i].x) || NotFinite(vtxNrm[i].y) || NotFinite(vtxNrm[i].z)) vtxNrm[i].zero();
  }
  CopyFromRepresentatives(*this, vtxNrm);
  return *this;
}

// --- Tangents ---

namespace {

// Scaled to length, a zero vector staying zero.
Vec WithLength(Vec v, float length) {
  v.setLength(length);
  return v;
}

}  // namespace

MeshBase& MeshBase::setTangents() {
  if (!vtxPos || !vtxUV[0]) return *this;
  include(MESH_VTX_TANGENT | MESH_VTX_BINORMAL);
  if (!vtxTan) return *this;
  for (int i = 0; i < vtxs; i++) vtxTan[i].zero(), vtxBin[i].zero();
  const Vec2* uv = vtxUV[0];
  const Vec* p = vtxPos;
  // Solves the two edges for the directions in which U and V grow, then gives both the face's
  // weight as length. With e1 = (1, 0) and e2 = (0, 2), det is 2, so the tangent follows d1 and
  // the binormal follows d2.
  auto add = [&](const int* c, int n, int a, int b, int d, float weight) {
    const Vec2 e1 = uv[c[b]] - uv[c[a]], e2 = uv[c[d]] - uv[c[a]];
    const float det = e1.x * e2.y - e1.y * e2.x;
    // A face with no area in UV space has no such directions and would divide by zero, so it adds
    // nothing.
    if (det == 0 || !std::isfinite(det)) return;
    const Vec d1 = p[c[b]] - p[c[a]], d2 = p[c[d]] - p[c[a]];
    const Vec t = WithLength((d1 * e2.y - d2 * e1.y) / det, weight);
    const Vec bn = WithLength((d2 * e1.x - d1 * e2.x) / det, weight);
    for (int k = 0; k < n; k++) vtxTan[c[k]] += t, vtxBin[c[k]] += bn;
  };
  // Faces by their own corners: duplicate groups are rebuilt below.
  for (int t = 0; triInd && t < tris; t++) {
    const int* c = &triInd[t].x;
    if (!Valid(*this, c[0]) || !Valid(*this, c[1]) || !Valid(*this, c[2])) continue;
    add(c, 3, 0, 1, 2, GetNormalU(p[c[0]], p[c[1]], p[c[2]]).length());
  }
  for (int q = 0; quadInd && q < quads; q++) {
    const int* c = &quadInd[q].x;
    if (!Valid(*this, c[0]) || !Valid(*this, c[1]) || !Valid(*this, c[2]) || !Valid(*this, c[3])) continue;
    add(c, 4, 0, 1, 3,
        GetNormalU(p[c[0]], p[c[1]], p[c[3]]).length() + GetNormalU(p[c[1]], p[c[2]], p[c[3]]).length());
  }
  setVtxDup(0x2F, true, 3.7252903e-9f, 0.9999995f, 0, 0);
  // Each duplicate's sums are folded into its representative. The representative is skipped, or it
  // would count itself twice.
  for (int i = 0; i < vtxs; i++) {
    const int r = vtxDup[i];
    if (r == i) continue;
    vtxTan[r] += vtxTan[i];
    vtxBin[r] += vtxBin[i];
  }
  for (int i = 0; i < vtxs; i++) {
    if (vtxDup[i] != i) continue;
    Vec& t = vtxTan[i];
    Vec& b = vtxBin[i];
    if (vtxNrm) {
      const Vec& n = vtxNrm[i];
      // Takes out the part along the normal. If the rest has no length, or still lies within 45
      // degrees of the normal's line (0.70710677 is that cosine), it is mostly rounding error and
      // any perpendicular is used.
      t -= n * Dot(t, n);
      if (!(t.normalize() > 0) || std::fabs(Dot(t, n)) >= 0.70710677f) t = PerpN(n);
    } else if (!(t.normalize() > 0)) {
      t.set(1, 0, 0);
    }
    // An accumulated binormal keeps its direction, and with it any mirroring in the UVs; the cross
    // product is used where the sum has no length.
    if (!(b.normalize() > 0)) b = vtxNrm ? CrossN(vtxNrm[i], t) : PerpN(t);
  }
  CopyFromRepresentatives(*this, vtxTan);
  CopyFromRepresentatives(*this, vtxBin);
  // The groups go once the results are copied out, including any the mesh had before the call.
  exclude(MESH_VTX_DUP);
  return *this;
}

MeshBase& MeshBase::setUVFromXY(int uv_set, float scale) {
  if (uv_set < 0 || uv_set > 3 || !vtxPos) return *this;
  include(MESH_VTX_UV0 << uv_set);
  Vec2* uv = vtxUV[uv_set];
  // V runs against Y: with scale 0.5, position (2, 1) gives UV (1, 0.5).
  for (int i = 0; uv && i < vtxs; i++) uv[i].set(vtxPos[i].x * scale, 1 - vtxPos[i].y * scale);
  return *this;
}

}  // namespace OV
