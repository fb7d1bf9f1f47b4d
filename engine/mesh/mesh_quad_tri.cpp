// Splitting quads into triangles: every quad, or only those whose two halves
// bend past a cosine limit. Split quads become the triangles (0, 1, 3) and
// (3, 1, 2), appended after the existing triangles with the quad's normal,
// flag and id.
#include "engine/math/tri.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

namespace {

// Turns quads into triangles in three steps: mark the quads to split, build complete new face
// arrays in a temporary mesh, then swap those with the old ones. Vertices stay as they are. The
// limit steers the choice: above 1 asks for every quad, -1 or less (or not a number) for none, and
// values between compare the normals of a quad's two halves. Face adjacency is dropped before the
// marking, so it is gone even when no quad is split.
constexpr uint64_t FaceAdjacency =
    MESH_EDGE_ADJ_FACE | MESH_TRI_ADJ_FACE | MESH_TRI_ADJ_EDGE | MESH_QUAD_ADJ_FACE | MESH_QUAD_ADJ_EDGE;

bool CornersIn(const MeshBase& m, const VecI4& q) {
  return uint32_t(q.x) < uint32_t(m.vtxs) && uint32_t(q.y) < uint32_t(m.vtxs) && uint32_t(q.z) < uint32_t(m.vtxs) &&
         uint32_t(q.w) < uint32_t(m.vtxs);
}

// Compares the halves along the diagonal y-w, the one the split uses. With unit normals and a
// limit of 0.9, a 20 degree bend (cosine 0.94) stays a quad and a 30 degree bend (0.87) is split.
bool Flat(const MeshBase& m, const VecI4& q, float cos_limit) {
  if (!CornersIn(m, q)) return false;  // split what cannot be measured
  const Vec* p = m.vtxPos;
  return Dot(GetNormal(p[q.x], p[q.y], p[q.w]), GetNormal(p[q.y], p[q.z], p[q.w])) >= cos_limit;
}

}  // namespace

MeshBase& MeshBase::quadToTri(float cos_limit) {
  if (!quads || !(cos_limit > -1)) return *this;
  // Indexed and unindexed faces cannot share one triangle array, so such a mix is left alone.
  if (tris && !triInd != !quadInd) return *this;
  // Old triangles get real normals here, since the merged array would otherwise hold zeros for
  // them.
  if (tris && quadNrm && !triNrm) {
    include(MESH_TRI_NORMAL);
    for (int t = 0; t < tris; t++) {
      const VecI& c = triInd[t];
      const bool in = vtxPos && uint32_t(c.x) < uint32_t(vtxs) && uint32_t(c.y) < uint32_t(vtxs) &&
                      uint32_t(c.z) < uint32_t(vtxs);
      triNrm[t] = in ? GetNormal(vtxPos[c.x], vtxPos[c.y], vtxPos[c.z]) : VecZero;
    }
  }
  exclude(FaceAdjacency);
  const bool split_all = cos_limit > 1 || !vtxPos || !quadInd;
  Mems<bool> split;
  split.setNum(quads);
  int splits = 0;
  for (int q = 0; q < quads; q++) splits += split[q] = split_all || !Flat(*this, quadInd[q], cos_limit);
  if (!splits) return *this;

  // The new face sets, built beside the old ones and swapped in.
  const uint64_t quad_mask = componentMask() & MESH_QUAD_ALL;
  const uint64_t tri_mask = (componentMask() & MESH_TRI_ALL) | (quad_mask & MESH_QUAD_INDEX ? MESH_TRI_INDEX : 0) |
                            (quad_mask & MESH_QUAD_NORMAL ? MESH_TRI_NORMAL : 0) |
                            (quad_mask & MESH_QUAD_FLAG ? MESH_TRI_FLAG : 0) | (quad_mask & MESH_QUAD_ID ? MESH_TRI_ID : 0);
  // With 10 triangles and 4 quads, 3 of them split, this makes 16 triangles and 1 quad.
  MeshBase f(0, 0, tris + 2 * splits, quads - splits, tri_mask | quad_mask);
  f.keepOnly(tri_mask | quad_mask);
  for (int t = 0; t < tris; t++) {
    if (f.triInd) f.triInd[t] = triInd[t];
    if (f.triNrm) f.triNrm[t] = triNrm ? triNrm[t] : VecZero;
    if (f.triFlag) f.triFlag[t] = triFlag ? triFlag[t] : 0;
    if (f.triId) f.triId[t] = triId ? triId[t] : 0;
  }
  int t = tris, k = 0;
  for (int q = 0; q < quads; q++) {
    if (!split[q]) {
      if (f.quadInd) f.quadInd[k] = quadInd[q];
      if (f.quadNrm) f.quadNrm[k] = quadNrm[q];
      if (f.quadFlag) f.quadFlag[k] = quadFlag[q];
      if (f.quadId) f.quadId[k] = quadId[q];
      k++;
      continue;
    }
    for (int half = 0; half < 2; half++, t++) {
      if (f.triInd) {
        const VecI4& c = quadInd[q];
        // Corners 4, 5, 6, 7 give (4, 5, 7) and (7, 5, 6), both wound like the quad.
        f.triInd[t] = half ? VecI(c.w, c.y, c.z) : VecI(c.x, c.y, c.w);
      }
      if (f.triNrm) f.triNrm[t] = quadNrm ? quadNrm[q] : VecZero;
      if (f.triFlag) f.triFlag[t] = quadFlag ? quadFlag[q] : 0;
      if (f.triId) f.triId[t] = quadId ? quadId[q] : 0;
    }
  }
  std::swap(tris, f.tris);
  std::swap(quads, f.quads);
  std::swap(triInd, f.triInd);
  std::swap(triNrm, f.triNrm);
  std::swap(triFlag, f.triFlag);
  std::swap(triId, f.triId);
  std::swap(quadInd, f.quadInd);
  std::swap(quadNrm, f.quadNrm);
  std::swap(quadFlag, f.quadFlag);
  std::swap(quadId, f.quadId);
  return *this;
}

}  // namespace OV
