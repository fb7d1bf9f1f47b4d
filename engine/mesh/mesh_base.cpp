// MeshBase storage: the array table, create, include, exclude, copy and the
// selected copies.
#include "engine/mesh/mesh_base.h"

#include <utility>

#include "engine/base/alloc.h"
#include "engine/base/mem.h"

namespace OV {

// --- The array table ---

// Every array in declaration order: its flag, its pointer and its element size.
template <typename F> void MeshBase::forEachArray(F f) {
  // Row order matters: copy and copySelected match a source array to its destination purely by
  // position in this walk. Each pointer is passed by reference so a callback can allocate, free or
  // swap the block itself.
  f(MESH_VTX_POSITION, (void*&)vtxPos, sizeof(Vec));
  f(MESH_VTX_POSITION2, (void*&)vtxPos2, sizeof(Vec));
  f(MESH_VTX_NORMAL, (void*&)vtxNrm, sizeof(Vec));
  f(MESH_VTX_TANGENT, (void*&)vtxTan, sizeof(Vec));
  f(MESH_VTX_BINORMAL, (void*&)vtxBin, sizeof(Vec));
  // UV set s uses the flag s bits above MESH_VTX_UV0, so the four UV flags must be consecutive
  // bits.
  for (int s = 0; s < 4; s++) f(MESH_VTX_UV0 << s, (void*&)vtxUV[s], sizeof(Vec2));
  f(MESH_VTX_COLOR, (void*&)vtxColor, sizeof(Color));
  f(MESH_VTX_MATERIAL, (void*&)vtxMaterial, sizeof(VecB4));
  f(MESH_VTX_BONES, (void*&)vtxBones, sizeof(VecUS4));
  f(MESH_VTX_WEIGHTS, (void*&)vtxWeights, sizeof(VecB4));
  f(MESH_VTX_SCALAR, (void*&)vtxScalar, sizeof(float));
  f(MESH_VTX_FLAG, (void*&)vtxFlag, sizeof(uint8_t));
  f(MESH_VTX_DUP, (void*&)vtxDup, sizeof(int32_t));
  f(MESH_EDGE_INDEX, (void*&)edgeInd, sizeof(VecI2));
  f(MESH_EDGE_ADJ_FACE, (void*&)edgeAdjFace, sizeof(VecI2));
  f(MESH_EDGE_NORMAL, (void*&)edgeNrm, sizeof(Vec));
  f(MESH_EDGE_FLAG, (void*&)edgeFlag, sizeof(uint8_t));
  f(MESH_EDGE_ID, (void*&)edgeId, sizeof(int32_t));
  f(MESH_TRI_INDEX, (void*&)triInd, sizeof(VecI));
  f(MESH_TRI_ADJ_FACE, (void*&)triAdjFace, sizeof(VecI));
  f(MESH_TRI_ADJ_EDGE, (void*&)triAdjEdge, sizeof(VecI));
  f(MESH_TRI_NORMAL, (void*&)triNrm, sizeof(Vec));
  f(MESH_TRI_FLAG, (void*&)triFlag, sizeof(uint8_t));
  f(MESH_TRI_ID, (void*&)triId, sizeof(int32_t));
  f(MESH_QUAD_INDEX, (void*&)quadInd, sizeof(VecI4));
  f(MESH_QUAD_ADJ_FACE, (void*&)quadAdjFace, sizeof(VecI4));
  f(MESH_QUAD_ADJ_EDGE, (void*&)quadAdjEdge, sizeof(VecI4));
  f(MESH_QUAD_NORMAL, (void*&)quadNrm, sizeof(Vec));
  f(MESH_QUAD_FLAG, (void*&)quadFlag, sizeof(uint8_t));
  f(MESH_QUAD_ID, (void*&)quadId, sizeof(int32_t));
}

// Reuses the table above by casting const away; the callback gets each pointer by value and as
// const void*, so it cannot replace or write an array.
template <typename F> void MeshBase::forEachArray(F f) const {
  const_cast<MeshBase*>(this)->forEachArray(
      [&](uint64_t flag, void*& p, size_t size) { f(flag, const_cast<const void*>(p), size); });
}

namespace {

// The count that goes with an array's flag.
int32_t& CountOf(MeshBase& m, uint64_t flag) {
  // A flag in none of the three masks counts as a quad flag.
  if (flag & MESH_VTX_ALL) return m.vtxs;
  if (flag & MESH_EDGE_ALL) return m.edges;
  if (flag & MESH_TRI_ALL) return m.tris;
  return m.quads;
}
int32_t CountOf(const MeshBase& m, uint64_t flag) { return CountOf(const_cast<MeshBase&>(m), flag); }

}  // namespace

// --- Create, include, exclude ---

MeshBase& MeshBase::create(int v, int e, int t, int q, uint64_t flags) {
  // Must come first: it resets the counts, and include skips arrays that are already present, so
  // an old block would survive with its old size.
  del();
  vtxs = v;
  edges = e;
  tris = t;
  quads = q;
  return include(flags | MESH_BASE_REQUIRED);
}

MeshBase& MeshBase::include(uint64_t flags) {
  forEachArray([&](uint64_t flag, void*& p, size_t size) {
    if (!(flags & flag) || p) return;
    // Multiplied in 64 bits: 300,000,000 vertexes of 8-byte bones take 2,400,000,000 bytes, past
    // the range of int.
    p = Alloc(int64_t(CountOf(*this, flag)) * int64_t(size));  // null for a count of 0
  });
  return *this;
}

MeshBase& MeshBase::exclude(uint64_t flags) {
  forEachArray([&](uint64_t flag, void*& p, size_t) {
    if (flags & flag) Free(p);
  });
  // Read back from the pointers after freeing, so a count drops to 0 only when the last array of
  // its kind is gone; losing just the normals leaves tris as it was.
  uint64_t mask = componentMask();
  if (!(mask & MESH_VTX_ALL)) vtxs = 0;
  if (!(mask & MESH_EDGE_ALL)) edges = 0;
  if (!(mask & MESH_TRI_ALL)) tris = 0;
  // Works as a test for quad arrays only while the quad flags are the highest bits and
  // MESH_QUAD_INDEX is the lowest of them.
  if (mask < MESH_QUAD_INDEX) quads = 0;
  return *this;
}

uint64_t MeshBase::componentMask() const {
  uint64_t mask = 0;
  forEachArray([&](uint64_t flag, const void* p, size_t) {
    if (p) mask |= flag;
  });
  return mask;
}

void MeshBase::swap(MeshBase& o) {
  // Rows are matched by flag, and only pointers and counts change hands, so no element is copied.
  forEachArray([&](uint64_t flag, void*& p, size_t) {
    o.forEachArray([&](uint64_t other_flag, void*& q, size_t) {
      if (other_flag == flag) std::swap(p, q);
    });
  });
  std::swap(vtxs, o.vtxs);
  std::swap(edges, o.edges);
  std::swap(tris, o.tris);
  std::swap(quads, o.quads);
}

// --- Copies ---

MeshBase& MeshBase::copy(const MeshBase& src, uint64_t flags) {
  // Copying onto itself must leave here, because del below would free the source.
  if (&src == this) return keepOnly(flags);
  const uint64_t src_mask = src.componentMask();
  del();
  vtxs = src.vtxs;
  edges = src.edges;
  tris = src.tris;
  quads = src.quads;
  // Required arrays are allocated even when the source lacks them; those meet a null source
  // pointer below and are zero-filled.
  include((flags & src_mask) | MESH_BASE_REQUIRED);
  // Flags in the same order on both sides: pair the arrays up by walking both tables.
  const void* src_arrays[64] = {};
  int n = 0;
  src.forEachArray([&](uint64_t, const void* p, size_t) { src_arrays[n++] = p; });
  n = 0;
  forEachArray([&](uint64_t flag, void*& p, size_t size) {
    // The index advances for absent arrays too, otherwise every later row would read the wrong
    // source array.
    const void* s = src_arrays[n++];
    int count = CountOf(*this, flag);
    int src_count = CountOf(src, flag);
    if (p) Copy(p, s, int64_t(count < src_count ? count : src_count) * int64_t(size));  // null s zero-fills
  });
  return *this;
}

// Packs the chosen elements of one kind at the front of each destination array, in source order:
// selection 1, 0, 1, 1 puts elements 0, 2 and 3 into places 0, 1 and 2. The caller must have
// allocated enough room beforehand; counts are neither checked nor changed here.
MeshBase& MeshBase::copySelected(const MeshBase& src, CMemPtr<bool> selection, uint64_t kind) {
  const void* src_arrays[64] = {};
  int n = 0;
  src.forEachArray([&](uint64_t, const void* p, size_t) { src_arrays[n++] = p; });
  n = 0;
  forEachArray([&](uint64_t flag, void*& p, size_t size) {
    const uint8_t* s = static_cast<const uint8_t*>(src_arrays[n++]);
    if (!(flag & kind) || !p || !s) return;
    uint8_t* d = static_cast<uint8_t*>(p);
    const int count = CountOf(src, flag);
    // Flat containers are read directly; the others element by element.
    const bool* flat = selection.mode() <= MEMT ? selection.data() : nullptr;
    const int selected = selection.count();
    for (int i = 0; i < count; i++) {
      // In a flat selection, elements past its end are unselected, and only the low bit of each
      // byte counts.
      if (flat ? !(i < selected && (*reinterpret_cast<const uint8_t*>(flat + i) & 1)) : !selection.isSet(i)) continue;
      Copy(d, s + size_t(i) * size, int64_t(size));
      // Moves only after a kept element, which closes the gaps.
      d += size;
    }
  });
  return *this;
}

MeshBase& MeshBase::copySelectedVertexes(const MeshBase& src, CMemPtr<bool> sel) { return copySelected(src, sel, MESH_VTX_ALL); }
MeshBase& MeshBase::copySelectedEdges(const MeshBase& src, CMemPtr<bool> sel) { return copySelected(src, sel, MESH_EDGE_ALL); }
// Indices are copied unchanged, so they still number the source's vertexes even if only some of
// those were copied.
MeshBase& MeshBase::copySelectedTris(const MeshBase& src, CMemPtr<bool> sel) { return copySelected(src, sel, MESH_TRI_ALL); }
MeshBase& MeshBase::copySelectedQuads(const MeshBase& src, CMemPtr<bool> sel) { return copySelected(src, sel, MESH_QUAD_ALL); }

}  // namespace OV
