// Clean-up passes that rebuild a CPU mesh: degenerate faces removed (a thin
// quad salvaged as one or two triangles), and vertex selection (keepVtx).
#include "engine/math/tri.h"
#include "engine/memory/indexes.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

namespace {

// Rebuilds a mesh's element arrays after deciding element by element what survives. Both passes
// fill bool arrays and count the survivors, size a second MeshBase to those counts, copy the
// selection into it and swap the result in. The face pass leaves the vertexes in place, so corner
// indexes keep their meaning, while the vertex pass renumbers them and has to remap every index it
// copied. Adjacency that refers to old element numbers is dropped before the rebuild.
struct TriFromQuad {
  int quad;
  VecI corners;
};

// Has to pass before tri_ok or the Quad test runs, because both read positions by index without a
// range check.
bool InMesh(const MeshBase& m, const int* c, int n) {
  for (int k = 0; k < n; k++)
    if (c[k] < 0 || c[k] >= m.vtxs) return false;
  return true;
}

}  // namespace

MeshBase& MeshBase::removeDegenerateFaces(float eps) {
  if (!vtxPos || (tris && !triInd) || (quads && !quadInd)) return *this;
  const Vec* p = vtxPos;
  auto tri_ok = [&](int a, int b, int c) { return a != b && b != c && a != c && Tri(p[a], p[b], p[c]).valid(eps); };
  Mems<bool> keep_tri, keep_quad;
  keep_tri.setNum(tris);
  keep_quad.setNum(quads);
  int kept_tris = 0, kept_quads = 0;
  for (int t = 0; t < tris; t++) {
    const VecI& i = triInd[t];
    keep_tri[t] = InMesh(*this, &i.x, 3) && tri_ok(i.x, i.y, i.z);
    kept_tris += keep_tri[t];
  }
  Mems<TriFromQuad> salvaged;
  // Walking from the last quad down means triangles salvaged from quad 7 end up ahead of those
  // from quad 2.
  for (int q = quads - 1; q >= 0; q--) {
    const VecI4& i = quadInd[q];
    if (!InMesh(*this, &i.x, 4)) {
      keep_quad[q] = false;
      continue;
    }
    keep_quad[q] = Quad(p[i.x], p[i.y], p[i.z], p[i.w]).valid(eps);
    if (keep_quad[q]) {
      kept_quads++;
      continue;
    }
    auto add = [&](int a, int b, int c) { salvaged.add({q, VecI(a, b, c)}); };
    // The y-w diagonal is tried first, then x-z, and a lone valid corner triangle is the last
    // resort. With corners (5, 5, 6, 7) both triangles holding x and y repeat an index, so only
    // (y, z, w) = (5, 6, 7) can be salvaged. If nothing passes, the quad simply disappears.
    if (tri_ok(i.x, i.y, i.w)) {
      add(i.x, i.y, i.w);
      if (tri_ok(i.y, i.z, i.w)) add(i.y, i.z, i.w);
    } else if (tri_ok(i.x, i.y, i.z)) {
      add(i.x, i.y, i.z);
      if (tri_ok(i.z, i.w, i.x)) add(i.z, i.w, i.x);
    } else if (tri_ok(i.y, i.z, i.w)) {
      add(i.y, i.z, i.w);
    } else if (tri_ok(i.z, i.w, i.x)) {
      add(i.z, i.w, i.x);
    }
  }
  // Salvage happens only for a quad that was not kept, so equal counts also mean that nothing
  // waits in salvaged, and the mesh keeps its adjacency.
  if (kept_tris == tris && kept_quads == quads) return *this;
  exclude(MESH_TRI_ADJ_FACE | MESH_TRI_ADJ_EDGE | MESH_QUAD_ADJ_FACE | MESH_QUAD_ADJ_EDGE | MESH_EDGE_ADJ_FACE);
  const uint64_t mask = componentMask();
  uint64_t tri_mask = mask & MESH_TRI_ALL;
  const int extra = salvaged.elms();
  if (extra) {
    // Salvaged triangles carry over their quad's flag, id and normal, so the triangle block gains
    // these arrays even if the mesh had none for triangles.
    if (mask & MESH_QUAD_FLAG) tri_mask |= MESH_TRI_FLAG;
    if (mask & MESH_QUAD_ID) tri_mask |= MESH_TRI_ID;
    if (mask & MESH_QUAD_NORMAL) tri_mask |= MESH_TRI_NORMAL;
  }
  MeshBase faces(0, 0, kept_tris + extra, kept_quads, (tri_mask | (mask & MESH_QUAD_ALL)) & ~MESH_VTX_ALL);
  faces.exclude(MESH_VTX_ALL);
  faces.copySelectedTris(*this, keep_tri);
  faces.copySelectedQuads(*this, keep_quad);
  // Components the kept triangles lacked: flag 0, id 0, their own normal.
  for (int t = 0, out = 0; t < tris; t++) {
    if (!keep_tri[t]) continue;
    const VecI& i = triInd[t];
    if (faces.triFlag && !triFlag) faces.triFlag[out] = 0;
    if (faces.triId && !triId) faces.triId[out] = 0;
    if (faces.triNrm && !triNrm) faces.triNrm[out] = GetNormal(p[i.x], p[i.y], p[i.z]);
    out++;
  }
  for (int k = 0; k < extra; k++) {
    const TriFromQuad& s = salvaged[k];
    const int out = kept_tris + k;
    faces.triInd[out] = s.corners;
    if (faces.triFlag) faces.triFlag[out] = quadFlag ? quadFlag[s.quad] : 0;
    if (faces.triId) faces.triId[out] = quadId ? quadId[s.quad] : 0;
    if (faces.triNrm)
      faces.triNrm[out] = quadNrm ? quadNrm[s.quad] : GetNormal(p[s.corners.x], p[s.corners.y], p[s.corners.z]);
  }
  // The face blocks are replaced; vertexes and edges stay as they are.
  exclude(MESH_TRI_ALL | MESH_QUAD_ALL);
  std::swap(tris, faces.tris);
  std::swap(quads, faces.quads);
  std::swap(triInd, faces.triInd);
  std::swap(triNrm, faces.triNrm);
  std::swap(triFlag, faces.triFlag);
  std::swap(triId, faces.triId);
  std::swap(quadInd, faces.quadInd);
  std::swap(quadNrm, faces.quadNrm);
  std::swap(quadFlag, faces.quadFlag);
  std::swap(quadId, faces.quadId);
  return *this;
}

MeshBase& MeshBase::keepVtx(CMemPtr<bool> selection) {
  exclude(MESH_ADJACENCY);
  Memt<int, 4096> remap;
  remap.setNum(vtxs);
  int kept = 0;
  // Maps old index to new, or to -1 when dropped: selecting vertexes 0 and 2 of three gives 0, -1,
  // 1.
  for (int i = 0; i < vtxs; i++) remap[i] = selection.isSet(i) ? kept++ : -1;
  // One dropped or out-of-range corner is enough to lose the whole edge or face.
  auto maps = [&](const int* c, int n) {
    for (int k = 0; k < n; k++)
      if (c[k] < 0 || c[k] >= vtxs || remap[c[k]] < 0) return false;
    return true;
  };
  Mems<bool> keep_edge, keep_tri, keep_quad;
  keep_edge.setNum(edges);
  keep_tri.setNum(tris);
  keep_quad.setNum(quads);
  int ke = 0, kt = 0, kq = 0;
  for (int e = 0; e < edges; e++) ke += keep_edge[e] = !edgeInd || maps(&edgeInd[e].x, 2);
  for (int t = 0; t < tris; t++) kt += keep_tri[t] = !triInd || maps(&triInd[t].x, 3);
  for (int q = 0; q < quads; q++) kq += keep_quad[q] = !quadInd || maps(&quadInd[q].x, 4);
  MeshBase out(kept, ke, kt, kq, componentMask());
  out.keepOnly(componentMask());  // nothing the source lacks
  Mems<bool> keep_vtx;
  keep_vtx.setNum(vtxs);
  for (int i = 0; i < vtxs; i++) keep_vtx[i] = remap[i] >= 0;
  out.copySelectedVertexes(*this, keep_vtx);
  out.copySelectedEdges(*this, keep_edge);
  out.copySelectedTris(*this, keep_tri);
  out.copySelectedQuads(*this, keep_quad);
  CMemPtr<int> rm(remap.data(), vtxs);
  // The copied indexes still use the old numbering; maps() has already ensured that each has a new
  // number.
  if (out.edgeInd) RemapIndexes(rm, &out.edgeInd[0].x, out.edges * 2);
  if (out.triInd) RemapIndexes(rm, &out.triInd[0].x, out.tris * 3);
  if (out.quadInd) RemapIndexes(rm, &out.quadInd[0].x, out.quads * 4);
  swap(out);
  return *this;
}

}  // namespace OV
