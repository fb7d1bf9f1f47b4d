// The "MSHB" body: version 5 written, versions 0..5 read and converted.
#include <cmath>
#include <cstring>

#include "engine/file/file.h"
#include "engine/memory/indexes.h"
#include "engine/memory/raw_io.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

namespace {

// Version written by saveData and the highest one loadData accepts; a larger number is refused
// before anything else of the body is read.
constexpr uint32_t MshbVersion = 5;
// The four characters in little-endian order: 0x4D is 'M', the lowest byte.
constexpr uint32_t MagicMSHB = 0x4248534D;  // "MSHB"

// Old 32-bit masks (versions 0..3) to the current flags; bit 9 (duplicate
// index) has no data in those versions and is dropped.
uint64_t FromOldMask(uint32_t old) {
  // Bits 0 to 8 go through this table because their new places are not evenly shifted: old bit 4
  // becomes 0x20, old bit 6 becomes 0x800.
  static constexpr uint64_t Low[9] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x800, 0x1000, 0x2000};
  uint64_t m = 0;
  for (int b = 0; b < 9; b++)
    if (old & (1u << b)) m |= Low[b];
  // Bits 10 to 26 move up by six, so bit 10 becomes bit 16 and bit 26 becomes bit 32. The shift
  // must be done in 64 bits for that last one.
  for (int b = 10; b <= 26; b++)
    if (old & (1u << b)) m |= uint64_t(1) << (b + 6);
  if (old & (1u << 27)) m |= MESH_VTX_MATERIAL;
  if (old & (1u << 28)) m |= MESH_VTX_POSITION2;
  if (old & (1u << 29)) m |= MESH_VTX_COLOR;
  if (old & (1u << 30)) m |= MESH_VTX_FLAG;
  if (old & (1u << 31)) m |= MESH_VTX_UV2;
  return m;
}

// The low byte of the integer part, also for values no int holds (0 for NaN and infinities).
uint8_t LowByte(float x) {
  // Infinities and NaN have no integer part and converting them to int is undefined, so they leave
  // here.
  if (!std::isfinite(x)) return 0;
  // The remainder lies between -255 and 255 and fits an int whatever the size of x. The mask then
  // wraps negatives: 300.7 gives 44, and -1.5 gives 255.
  const double whole = std::fmod(std::trunc(double(x)), 256.0);
  return uint8_t(int(whole) & 0xFF);
}

// One row of the vertex layout, tying a mask bit to the array and its stored width, which can be
// less than the width in memory.
struct VtxArray {
  uint64_t flag;
  void* data;
  int size;  // bytes per vertex as stored
};

// Vertex arrays in the stored order of a version.
int VtxOrder(MeshBase& m, uint32_t version, VtxArray* out) {
  // The order of the add calls is the file layout, so moving one breaks existing files. The
  // caller's table needs 16 places, all of them used from version 4 on.
  int n = 0;
  auto add = [&](uint64_t flag, void* data, int size) { out[n++] = {flag, data, size}; };
  // Bone indexes take four 16-bit values from version 5 on and four bytes before it; loadData
  // widens the old form.
  const int bones = version >= 5 ? 8 : 4;
  add(MESH_VTX_POSITION, m.vtxPos, 12);
  add(MESH_VTX_NORMAL, m.vtxNrm, 12);
  add(MESH_VTX_TANGENT, m.vtxTan, 12);
  add(MESH_VTX_BINORMAL, m.vtxBin, 12);
  add(MESH_VTX_POSITION2, m.vtxPos2, 12);
  if (version >= 4) {
    for (int s = 0; s < 4; s++) add(MESH_VTX_UV0 << s, m.vtxUV[s], 8);
    add(MESH_VTX_COLOR, m.vtxColor, 4);
    add(MESH_VTX_MATERIAL, m.vtxMaterial, 4);
    add(MESH_VTX_BONES, m.vtxBones, bones);
    add(MESH_VTX_WEIGHTS, m.vtxWeights, 4);
    add(MESH_VTX_SCALAR, m.vtxScalar, 4);
    add(MESH_VTX_FLAG, m.vtxFlag, 1);
    add(MESH_VTX_DUP, m.vtxDup, 4);
  } else {
    // The older layout has three UV sets, puts material and color after the skin data, and has no
    // duplicate index array.
    for (int s = 0; s < 3; s++) add(MESH_VTX_UV0 << s, m.vtxUV[s], 8);
    add(MESH_VTX_BONES, m.vtxBones, 4);
    add(MESH_VTX_WEIGHTS, m.vtxWeights, 4);
    add(MESH_VTX_SCALAR, m.vtxScalar, 4);
    add(MESH_VTX_MATERIAL, m.vtxMaterial, 4);
    add(MESH_VTX_COLOR, m.vtxColor, 4);
    add(MESH_VTX_FLAG, m.vtxFlag, 1);
  }
  return n;
}

struct FaceArray {
  uint64_t flag;
  void* data;
  int size;
  int count;
};

// Normals, flags, ids: edges, triangles, quads within each group.
int FaceArrays(MeshBase& m, FaceArray* out) {
  // MinimumBytes repeats this order and these sizes in its own tables, so a change here has to be
  // made there too.
  int n = 0;
  auto add = [&](uint64_t flag, void* data, int size, int count) { out[n++] = {flag, data, size, count}; };
  add(MESH_EDGE_NORMAL, m.edgeNrm, 12, m.edges);
  add(MESH_TRI_NORMAL, m.triNrm, 12, m.tris);
  add(MESH_QUAD_NORMAL, m.quadNrm, 12, m.quads);
  add(MESH_EDGE_FLAG, m.edgeFlag, 1, m.edges);
  add(MESH_TRI_FLAG, m.triFlag, 1, m.tris);
  add(MESH_QUAD_FLAG, m.quadFlag, 1, m.quads);
  add(MESH_EDGE_ID, m.edgeId, 4, m.edges);
  add(MESH_TRI_ID, m.triId, 4, m.tris);
  add(MESH_QUAD_ID, m.quadId, 4, m.quads);
  return n;
}

struct IndexArray {
  uint64_t flag;
  int* data;
  int count;  // values, not elements
  bool vertex;  // bounded by the vertex count
};

int IndexArrays(MeshBase& m, IndexArray* out) {
  int n = 0;
  // Counts are in single ints, so 10 triangles give 30 values for their corners.
  auto add = [&](uint64_t flag, void* data, int count, bool vertex) {
    out[n++] = {flag, static_cast<int*>(data), count, vertex};
  };
  add(MESH_EDGE_INDEX, m.edgeInd, m.edges * 2, true);
  add(MESH_TRI_INDEX, m.triInd, m.tris * 3, true);
  add(MESH_QUAD_INDEX, m.quadInd, m.quads * 4, true);
  add(MESH_EDGE_ADJ_FACE, m.edgeAdjFace, m.edges * 2, false);
  add(MESH_TRI_ADJ_FACE, m.triAdjFace, m.tris * 3, false);
  add(MESH_QUAD_ADJ_FACE, m.quadAdjFace, m.quads * 4, false);
  add(MESH_TRI_ADJ_EDGE, m.triAdjEdge, m.tris * 3, false);
  add(MESH_QUAD_ADJ_EDGE, m.quadAdjEdge, m.quads * 4, false);
  return n;
}

// Corners name vertexes of the mesh.
bool WithinVertexes(const IndexArray& a, int vtxs) {
  // The unsigned comparison also refuses negative indexes, which turn into huge values. A mesh
  // without vertexes accepts no corner at all.
  for (int i = 0; i < a.count; i++)
    if (uint32_t(a.data[i]) >= uint32_t(vtxs)) return false;
  return true;
}

// The fewest bytes a body of this mask and these counts can take after its header.
int64_t MinimumBytes(uint64_t mask, const int64_t counts[4], uint32_t version) {
  // VtxOrder wants a mesh to take pointers from, so an empty one is passed just to get the sizes
  // of this version.
  MeshBase probe;  // array pointers unused: only flags and sizes matter
  VtxArray va[16];
  int64_t total = 0;
  int nv = VtxOrder(probe, version, va);
  for (int i = 0; i < nv; i++)
    if (mask & va[i].flag) total += counts[0] * va[i].size;
  const uint64_t face_flags[9] = {MESH_EDGE_NORMAL, MESH_TRI_NORMAL, MESH_QUAD_NORMAL, MESH_EDGE_FLAG, MESH_TRI_FLAG,
                                  MESH_QUAD_FLAG,   MESH_EDGE_ID,    MESH_TRI_ID,      MESH_QUAD_ID};
  const int face_size[9] = {12, 12, 12, 1, 1, 1, 4, 4, 4};
  // Rows come as edge, triangle, quad, so i % 3 picks the count: i = 4 is the triangle flags and
  // uses counts[2].
  for (int i = 0; i < 9; i++)
    if (mask & face_flags[i]) total += counts[1 + i % 3] * face_size[i];
  const uint64_t ind_flags[8] = {MESH_EDGE_INDEX,    MESH_TRI_INDEX,    MESH_QUAD_INDEX,    MESH_EDGE_ADJ_FACE,
                                 MESH_TRI_ADJ_FACE,  MESH_QUAD_ADJ_FACE, MESH_TRI_ADJ_EDGE, MESH_QUAD_ADJ_EDGE};
  const int ind_kind[8] = {1, 2, 3, 1, 2, 3, 2, 3};
  const int ind_per[8] = {2, 3, 4, 2, 3, 4, 3, 4};
  // With 100 triangles the corner block is counted as 1 + 300 bytes. Wider indexes take more, so
  // the sum stays a lower bound.
  for (int i = 0; i < 8; i++)
    if ((mask & ind_flags[i]) && counts[ind_kind[i]])  // an empty array has no block
      total += 1 + counts[ind_kind[i]] * ind_per[i];   // 8-bit at the least
  return total;
}

}  // namespace

bool MeshBase::saveData(File& f) const {
  MeshBase& m = const_cast<MeshBase&>(*this);  // the array tables are shared with the reader
  const uint64_t mask = componentMask();
  f.putVarUInt(MshbVersion);
  // The mask tells the reader which arrays follow, so it has to agree with the non-null pointers
  // tested below.
  f.put(mask);
  f.putVarUInt(uint32_t(vtxs)).putVarUInt(uint32_t(edges)).putVarUInt(uint32_t(tris)).putVarUInt(uint32_t(quads));
  VtxArray va[16];
  int nv = VtxOrder(m, MshbVersion, va);
  for (int i = 0; i < nv; i++)
    if (va[i].data) detail::PutRaw(f, va[i].data, int64_t(vtxs) * va[i].size);
  FaceArray fa[9];
  int nf = FaceArrays(m, fa);
  for (int i = 0; i < nf; i++)
    if (fa[i].data) detail::PutRaw(f, fa[i].data, int64_t(fa[i].count) * fa[i].size);
  IndexArray ia[8];
  int ni = IndexArrays(m, ia);
  // Corner blocks are saved with the vertex count as their bound, adjacency blocks with 0.
  for (int i = 0; i < ni; i++)
    if (ia[i].data) SaveIndexes(f, ia[i].data, ia[i].count, ia[i].vertex ? vtxs : 0);
  return f.ok;
}

bool MeshBase::save(File& f) const {
  // loadData starts at the version number, so whoever reads this form must take the tag off the
  // stream first.
  f.put(MagicMSHB);
  return saveData(f);
}

bool MeshBase::loadData(File& f) {
  // Old contents go first, so a refused header leaves the mesh empty rather than unchanged.
  del();
  uint32_t version = f.getVarUInt();
  if (!f.ok || version > MshbVersion) return false;
  uint64_t mask = 0, skipped_ids = 0;
  int64_t counts[4] = {};
  if (version <= 3) {
    // Version 0 has one more byte between version and mask; it is read only to keep the stream in
    // step.
    if (version == 0) f.getT<uint8_t>();
    mask = FromOldMask(f.getT<uint32_t>());
    for (int64_t& c : counts) c = version == 3 ? int64_t(f.getVarUInt()) : int64_t(f.getT<int32_t>());
    if (version <= 2) {
      // Up to version 2 the ids are 8 bytes wide and are not converted. Their bits leave the mask
      // but are remembered, so that the bytes can be stepped over later.
      skipped_ids = mask & (MESH_EDGE_ID | MESH_TRI_ID | MESH_QUAD_ID);
      mask &= ~skipped_ids;
    }
  } else {
    f.get(mask);
    for (int64_t& c : counts) c = f.getVarUInt();
  }
  if (!f.ok) return false;
  mask &= MESH_ALL;
  // The limit keeps four values per element within an int, as IndexArrays computes quads * 4.
  // Negative counts can come from the signed fields of versions 0 to 2.
  for (int64_t c : counts)
    if (c < 0 || c > 0x7FFFFFFF / 4) return false;
  // create adds the required arrays whatever the mask: they are held against the bytes left too.
  int64_t need = MinimumBytes(mask | MESH_BASE_REQUIRED, counts, version);
  const uint64_t id_flags[3] = {MESH_EDGE_ID, MESH_TRI_ID, MESH_QUAD_ID};
  for (int k = 0; k < 3; k++)
    if (skipped_ids & id_flags[k]) need += 8 * counts[1 + k];
  // Checked before create, so a damaged count cannot cause an allocation far larger than the file
  // could fill.
  if (need > f.left()) return false;

  create(int(counts[0]), int(counts[1]), int(counts[2]), int(counts[3]), mask);
  VtxArray va[16];
  int nv = VtxOrder(*this, version, va);
  for (int i = 0; i < nv && f.ok; i++) {
    // create may add required arrays the mask does not name; those have no bytes in the file and
    // must not be read.
    if (!(mask & va[i].flag) || !va[i].data) continue;
    detail::GetRaw(f, va[i].data, int64_t(vtxs) * va[i].size);
    if (va[i].flag == MESH_VTX_BONES && version <= 4) {
      // 4 bytes per vertex at the front, widened from the back.
      const uint8_t* src = reinterpret_cast<const uint8_t*>(vtxBones);
      // Going forward, writing vertex 0 would cover bytes 0 to 7 and destroy the source of vertex
      // 1 at bytes 4 to 7. The local copy is needed because vertex 0 overlaps its own source.
      for (int v = vtxs - 1; v >= 0; v--) {
        uint8_t b[4];
        std::memcpy(b, src + v * 4, 4);
        vtxBones[v] = {b[0], b[1], b[2], b[3]};
      }
    }
    // Versions 0 and 1 hold one float per vertex, the share of the first bone, in the same 4
    // bytes. 0.75 becomes 191 and the second bone gets the remaining 64, so the sum stays 255.
    if (va[i].flag == MESH_VTX_WEIGHTS && version <= 1) {
      for (int v = vtxs - 1; v >= 0; v--) {
        float w;
        std::memcpy(&w, &vtxWeights[v], 4);
        uint8_t b = LowByte(w * 255 + 0.5f);
        vtxWeights[v] = {b, uint8_t(255 - b), 0, 0};
      }
    }
    // Version 0 stores red and blue the other way round.
    if (va[i].flag == MESH_VTX_COLOR && version == 0) {
      for (int v = 0; v < vtxs; v++) std::swap(vtxColor[v].r, vtxColor[v].b);
    }
  }
  FaceArray fa[9];
  int nf = FaceArrays(*this, fa);
  for (int i = 0; i < nf && f.ok; i++) {
    // The ids sit between the face flags and the index blocks, so leaving them unread would shift
    // all that follows.
    if (skipped_ids & fa[i].flag) f.getSome(nullptr, fa[i].count * 8);  // old 8-byte ids
    if (fa[i].data) detail::GetRaw(f, fa[i].data, int64_t(fa[i].count) * fa[i].size);
  }
  IndexArray ia[8];
  int ni = IndexArrays(*this, ia);
  // A failed block or a corner outside the vertexes empties the mesh, so callers do not get faces
  // pointing past the arrays.
  for (int i = 0; i < ni && f.ok; i++)
    if (ia[i].data && (!LoadIndexes(f, ia[i].data, ia[i].count) || (ia[i].vertex && !WithinVertexes(ia[i], vtxs)))) {
      del();
      return false;
    }
  // A failed read merely ends the loops above; here the partly filled arrays are thrown away.
  if (!f.ok) {
    del();
    return false;
  }
  return true;
}

}  // namespace OV
