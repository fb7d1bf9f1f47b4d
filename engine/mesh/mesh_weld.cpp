// Passes that rewrite a CPU mesh's vertexes: welding duplicates into one
// (faces renumbered, quads that lost a corner turned into triangles, collapsed
// faces and edges dropped), copying one vertex into another mesh with defaults
// for what this one lacks, and renumbering skinning bones.
#include <cstring>

#include "engine/memory/mems.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

namespace {

struct QuadTri {
  VecI corners;  // new indexes
  int quad;
};

}  // namespace

MeshBase& MeshBase::weldVtx(uint64_t mask, float pos_eps, float nrm_cos, float degenerate_eps) {
  if (pos_eps >= 0) setVtxDup(mask, pos_eps, nrm_cos);
  if (!vtxDup) {  // no duplicates to read: every vertex is its own
    exclude(MESH_ADJACENCY);
    return *this;
  }
  // New indexes: representatives in order, every other vertex its representative's.
  Mems<int> remap;
  remap.setNum(vtxs);
  Mems<bool> is_rep;
  is_rep.setNum(vtxs);
  int reps = 0;
  for (int i = 0; i < vtxs; i++) {
    is_rep[i] = vtxDup[i] == i;
    remap[i] = is_rep[i] ? reps++ : -1;
  }
  if (reps == vtxs) {
    exclude(MESH_ADJACENCY);
    return *this;
  }
  for (int i = 0; i < vtxs; i++)
    if (!is_rep[i]) remap[i] = vtxDup[i] >= 0 && vtxDup[i] < vtxs ? remap[vtxDup[i]] : -1;
  exclude(MESH_ADJACENCY);
  auto to = [&](int v) { return v >= 0 && v < vtxs ? remap[v] : -1; };
  auto distinct = [](const int* c, int n) {
    for (int a = 0; a < n; a++)
      for (int b = a + 1; b < n; b++)
        if (c[a] == c[b] || c[a] < 0) return false;
    return n == 0 || c[n - 1] >= 0;
  };

  // --- Faces and edges, renumbered ---
  Mems<bool> keep_edge, keep_tri, keep_quad;
  keep_edge.setNum(edges);
  keep_tri.setNum(tris);
  keep_quad.setNum(quads);
  int ke = 0, kt = 0, kq = 0;
  for (int e = 0; e < edges; e++) {
    int c[2] = {edgeInd ? to(edgeInd[e].x) : 0, edgeInd ? to(edgeInd[e].y) : 1};
    ke += keep_edge[e] = distinct(c, 2);
  }
  for (int t = 0; t < tris; t++) {
    int c[3] = {triInd ? to(triInd[t].x) : 0, triInd ? to(triInd[t].y) : 1, triInd ? to(triInd[t].z) : 2};
    kt += keep_tri[t] = distinct(c, 3);
  }
  Mems<QuadTri> from_quads;
  for (int q = 0; q < quads; q++) {
    int c[4] = {0, 1, 2, 3};
    if (quadInd)
      for (int k = 0; k < 4; k++) c[k] = to((&quadInd[q].x)[k]);
    keep_quad[q] = distinct(c, 4);
    if (keep_quad[q]) {
      kq++;
      continue;
    }
    int unique = 0;
    for (int a = 0; a < 4; a++) {
      bool seen = c[a] < 0;
      for (int b = 0; b < a && !seen; b++) seen = c[a] == c[b];
      unique += !seen;
    }
    if (unique != 3 || c[0] < 0 || c[1] < 0 || c[2] < 0 || c[3] < 0) continue;
    // Three corners left: the quad's order without one of the two that meet.
    const int drop = c[0] == c[1] ? 0 : (c[3] == c[0] || c[3] == c[1]) ? 3 : 2;
    VecI tri;
    for (int k = 0, o = 0; k < 4; k++)
      if (k != drop) (&tri.x)[o++] = c[k];
    from_quads.add({tri, q});
  }

  // --- The new mesh ---
  const uint64_t mask_now = componentMask();
  uint64_t out_mask = mask_now;
  const int extra = from_quads.elms();
  if (extra) {
    out_mask |= MESH_TRI_INDEX;  // a mesh of quads alone had no triangle array
    if (mask_now & MESH_QUAD_NORMAL) out_mask |= MESH_TRI_NORMAL;
    if (mask_now & MESH_QUAD_FLAG) out_mask |= MESH_TRI_FLAG;
    if (mask_now & MESH_QUAD_ID) out_mask |= MESH_TRI_ID;
  }
  MeshBase out(reps, ke, kt + extra, kq, out_mask);
  out.keepOnly(out_mask);
  out.copySelectedVertexes(*this, is_rep);
  out.copySelectedEdges(*this, keep_edge);
  out.copySelectedTris(*this, keep_tri);
  out.copySelectedQuads(*this, keep_quad);
  auto renumber = [&](int* v, int n) {
    for (int i = 0; i < n; i++) v[i] = to(v[i]);
  };
  if (out.edgeInd && edgeInd) renumber(&out.edgeInd[0].x, ke * 2);
  if (out.triInd && triInd) renumber(&out.triInd[0].x, kt * 3);
  if (out.quadInd && quadInd) renumber(&out.quadInd[0].x, kq * 4);
  if (extra) {
    // Kept triangles that lacked the components the quads bring: zero normal, flag 0, id 0.
    for (int t = 0; t < kt; t++) {
      if (out.triNrm && !triNrm) out.triNrm[t].zero();
      if (out.triFlag && !triFlag) out.triFlag[t] = 0;
      if (out.triId && !triId) out.triId[t] = 0;
    }
    for (int k = 0; k < extra; k++) {
      const QuadTri& f = from_quads[k];
      const int t = kt + k;
      out.triInd[t] = f.corners;
      if (out.triNrm) out.triNrm[t] = quadNrm ? quadNrm[f.quad] : VecZero;
      if (out.triFlag) out.triFlag[t] = quadFlag ? quadFlag[f.quad] : 0;
      if (out.triId) out.triId[t] = quadId ? quadId[f.quad] : -1;
    }
  }
  if (degenerate_eps >= 0) out.removeDegenerateFaces(degenerate_eps);
  swap(out);
  return *this;
}

// --- One vertex into another mesh ---

void MeshBase::copyVtx(int i, MeshBase& d, int j) const {
  if (uint32_t(i) >= uint32_t(vtxs) || uint32_t(j) >= uint32_t(d.vtxs)) return;
  auto put = [&](auto* dest, const auto* src, auto fallback) {
    if (dest) dest[j] = src ? src[i] : fallback;
  };
  put(d.vtxPos, vtxPos, VecZero);
  put(d.vtxPos2, vtxPos2, VecZero);
  put(d.vtxNrm, vtxNrm, VecZero);
  put(d.vtxTan, vtxTan, VecZero);
  put(d.vtxBin, vtxBin, VecZero);
  for (int s = 0; s < 4; s++) put(d.vtxUV[s], vtxUV[s], Vec2(0, 0));
  put(d.vtxBones, vtxBones, VecUS4{0, 0, 0, 0});
  put(d.vtxWeights, vtxWeights, VecB4{255, 0, 0, 0});
  put(d.vtxScalar, vtxScalar, 0.0f);
  put(d.vtxMaterial, vtxMaterial, VecB4{255, 0, 0, 0});
  put(d.vtxColor, vtxColor, Color(0, 0, 0, 0));
  put(d.vtxFlag, vtxFlag, uint8_t(0));
  put(d.vtxDup, vtxDup, int32_t(j));
}

// --- Bones ---

MeshBase& MeshBase::remapBones(CMemPtr<int16_t> map) {
  if (!vtxBones) return *this;
  const int n = map.count();
  for (int i = vtxs - 1; i >= 0; i--) {
    uint16_t* slot = &vtxBones[i].x;
    for (int s = 0; s < 4; s++) {
      const int b = slot[s];
      if (!b) continue;
      const int to = b - 1 < n ? map[b - 1] : -1;
      slot[s] = to >= 0 ? uint16_t(to + 1) : 0;
    }
    if (vtxWeights) BoneWeightsMerge(vtxBones[i], vtxWeights[i]);
  }
  return *this;
}

}  // namespace OV
