// MeshBase::optimize: triangles in vertex-cache order (quads split first),
// unless the order they came in misses the cache less, then vertexes numbered
// by first use.
#include <cstdint>

#include "engine/base/alloc.h"
#include "engine/memory/mems.h"
#include "engine/mesh/face_reorder.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/triangle_pairs.h"

namespace OV {

namespace {

constexpr uint32_t CacheSize = 64, Restart = 64;

// The misses of the reorder's FIFO cache of CacheSize entries over the
// triangles in the order given (order[i] the triangle at position i). A
// vertex stays cached until CacheSize misses after the one that wrote it.
int64_t FifoMisses(const MeshBase& m, const int32_t* order) {
  Mems<int64_t> written;  // the miss count before a vertex's write, -1 never
  written.setNumDiscard(m.vtxs);
  for (int64_t& w : written) w = -1;
  int64_t misses = 0;
  for (int i = 0; i < m.tris; i++) {
    const int* c = &m.triInd[order[i]].x;
    for (int k = 0; k < 3; k++) {
      int64_t& w = written[c[k]];
      if (w >= 0 && misses - w <= int64_t(CacheSize)) continue;
      w = misses++;
    }
  }
  return misses;
}

// The reorder's remap, or the input order where that misses the cache less:
// a mesh that came well ordered is not made worse. Every corner is a vertex.
void KeepTheBetterOrder(const MeshBase& m, int32_t* remap) {
  Mems<int32_t> input;
  input.setNumDiscard(m.tris);
  for (int i = 0; i < m.tris; i++) input[i] = i;
  if (FifoMisses(m, input.data()) >= FifoMisses(m, remap)) return;
  for (int i = 0; i < m.tris; i++) remap[i] = i;
}

bool CornersAreVertexes(const MeshBase& m) {
  for (int i = 0; i < m.tris * 3; i++)
    if (uint32_t((&m.triInd[0].x)[i]) >= uint32_t(m.vtxs)) return false;
  return true;
}

// Plain triangles (every corner a vertex, none repeated in a face) whose sides
// pair without a choice: the adjacency setAdjacencies would give, straight
// into the reorder, which need not check it, and the new triangles in a new
// block. False when the mesh needs the general steps (nothing changed).
bool OptimizePairedTriangles(MeshBase& m) {
  if (!m.triInd || m.tris < 1 || m.tris >= INT32_MAX / 3 || m.vtxs < 1 || m.vtxDup) return false;
  // The pairs as the reorder's face records: none is the face count.
  Mems<uint32_t> pairs;
  pairs.setNumDiscard((m.tris + 1) * 3);
  // Blocks of 16, so the fill runs in vector steps.
  const int words = (m.tris + 1) * 3;
  const uint32_t none = uint32_t(m.tris);
  uint32_t* p = pairs.data();
  int i = 0;
  for (; i + 16 <= words; i += 16)
    for (int j = 0; j < 16; j++) p[i + j] = none;
  for (; i < words; i++) p[i] = none;
  if (!mesh::PairTriangleSides(&m.triInd[0].x, uint32_t(m.tris), uint32_t(m.vtxs), reinterpret_cast<int*>(pairs.data()),
                               m.tris))
    return false;
  Mems<int32_t> remap;
  remap.setNumDiscard(m.tris);
  if (ReorderPairedTriangles(&m.triInd[0].x, uint32_t(m.tris), uint32_t(m.vtxs), pairs.data(), remap.data(), CacheSize,
                             Restart))
    return false;
  KeepTheBetterOrder(m, remap.data());
  // No corner is -1: every face has a place.
  VecI* faces = static_cast<VecI*>(Alloc(int64_t(m.tris) * int64_t(sizeof(VecI))));
  if (!faces) return false;
  for (int i = 0; i < m.tris; i++) faces[i] = m.triInd[remap[i]];
  const int tris = m.tris;
  m.exclude(MESH_TRI_ALL);
  m.tris = tris;
  m.triInd = faces;
  return true;
}

void OptimizeFaces(MeshBase& m) {
  m.quadToTri(2);
  m.exclude(MESH_ADJACENCY);
  if (OptimizePairedTriangles(m)) return;
  m.setAdjacencies(true, false);
  if (!m.triInd || !m.triAdjFace || m.tris < 1 || m.tris >= 1431655765) return;
  Mems<int32_t> remap;
  remap.setNum(m.tris);
  const uint32_t status = ReorderFacesForCache(&m.triInd[0].x, uint32_t(m.tris),
                                               reinterpret_cast<const uint32_t*>(&m.triAdjFace[0].x), nullptr,
                                               remap.data(), CacheSize, Restart);
  if (status) return;
  bool placed = true;
  for (int i = 0; i < m.tris && placed; i++) placed = remap[i] >= 0;
  if (placed && CornersAreVertexes(m)) KeepTheBetterOrder(m, remap.data());
  // Entries of -1 stand for faces that had a -1 corner: those are dropped.
  // The adjacency is done with, and its block (one VecI per face) takes the
  // new order.
  VecI* faces = m.triAdjFace;
  m.triAdjFace = nullptr;
  int t = 0;
  for (int i = 0; i < m.tris; i++)
    if (remap[i] >= 0) faces[t++] = m.triInd[remap[i]];
  if (!t) Free(faces);
  m.exclude(MESH_TRI_ALL);
  m.tris = t;
  m.triInd = t ? faces : nullptr;
}

void OptimizeVertexes(MeshBase& m) {
  Mems<int32_t> map;
  map.setNum(m.vtxs);
  for (int i = 0; i < m.vtxs; i++) map[i] = -1;
  int next = 0;
  auto use = [&](const int* c, int n) {
    for (int k = 0; k < n; k++) {
      if (c[k] < 0 || c[k] >= m.vtxs) return false;
      if (map[c[k]] < 0) map[c[k]] = next++;
    }
    return true;
  };
  for (int t = 0; m.triInd && t < m.tris; t++)
    if (!use(&m.triInd[t].x, 3)) return;
  for (int q = 0; m.quadInd && q < m.quads; q++)
    if (!use(&m.quadInd[q].x, 4)) return;
  bool identity = true;
  for (int i = 0; i < m.vtxs; i++) {
    if (map[i] < 0) map[i] = next++;
    identity &= map[i] == i;
  }
  if (identity) return;
  m.exclude(MESH_VTX_DUP);  // names old vertexes
  MeshBase v(m.vtxs, 0, 0, 0, m.componentMask() & MESH_VTX_ALL);
  v.keepOnly(m.componentMask() & MESH_VTX_ALL);
  for (int i = 0; i < m.vtxs; i++) m.copyVtx(i, v, map[i]);
  auto rewrite = [&](int* c, int64_t n) {
    for (int64_t i = 0; i < n; i++)
      if (c[i] >= 0 && c[i] < m.vtxs) c[i] = map[c[i]];
  };
  if (m.triInd) rewrite(&m.triInd[0].x, int64_t(m.tris) * 3);
  if (m.quadInd) rewrite(&m.quadInd[0].x, int64_t(m.quads) * 4);
  // Edges name vertexes too: they follow the new numbers.
  if (m.edgeInd) rewrite(&m.edgeInd[0].x, int64_t(m.edges) * 2);
  std::swap(m.vtxPos, v.vtxPos);
  std::swap(m.vtxPos2, v.vtxPos2);
  std::swap(m.vtxNrm, v.vtxNrm);
  std::swap(m.vtxTan, v.vtxTan);
  std::swap(m.vtxBin, v.vtxBin);
  for (int s = 0; s < 4; s++) std::swap(m.vtxUV[s], v.vtxUV[s]);
  std::swap(m.vtxColor, v.vtxColor);
  std::swap(m.vtxMaterial, v.vtxMaterial);
  std::swap(m.vtxBones, v.vtxBones);
  std::swap(m.vtxWeights, v.vtxWeights);
  std::swap(m.vtxScalar, v.vtxScalar);
  std::swap(m.vtxFlag, v.vtxFlag);
}

}  // namespace

MeshBase& MeshBase::optimize(bool faces, bool vertexes) {
  if (faces) OptimizeFaces(*this);
  if (vertexes) OptimizeVertexes(*this);
  return *this;
}

}  // namespace OV
