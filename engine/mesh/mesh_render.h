// MeshRender: the drawable form of a mesh. One vertex buffer in a layout
// chosen from the CPU mesh's components and a compression byte, one triangle
// index buffer, and an optional meshlet payload read from the file.
//
// Vertex layout, in this order, each component only when its bit is in flags:
// position, normal, tangent, binormal (nothing of its own when the tangent is
// packed), second position, UV sets 0..3, bone indexes, bone weights, scalar,
// material weights, colour. See mesh_render.cpp for the encodings.
//
// "MSHR" body (mesh_render_file.cpp): var-uint version 13, the vertex buffer
// record, the index buffer record, then, when either holds anything, u8
// compress, u64 flags, var-uint meshlet count M and the payload when M > 0.
// Versions 0..12 are read and converted (mesh_render_old.cpp).
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/geometry/box.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/render/ind_buf.h"
#include "engine/render/vtx_buf.h"

namespace OV {

class File;
class MeshBase;
class VtxFormat;

// --- Meshlet payload records (validated in meshlet_check.cpp) ---
#pragma pack(push, 1)
struct Meshlet {
  uint32_t firstVertex, firstTriangle;
  uint16_t vertexCount, triangleCount;
  float center[3], radius;
  int8_t coneAxis[3], coneCutoff;
  float lodCenter[3], lodRadius, lodError;
  float parentCenter[3], parentRadius, parentError;
  uint16_t key, parentKey, boneCount, unused;
};
struct MeshletGroup {
  float center[3], radius, error;
  uint32_t firstMeshlet;
  uint16_t meshletCount, key, level, unused;
};
#pragma pack(pop)
static_assert(sizeof(Meshlet) == 80 && sizeof(MeshletGroup) == 32, "meshlet records are stored as they lie");

class MeshRender {
 public:
  static constexpr uint32_t Magic = 0x5248534D;  // "MSHR"
  static constexpr uint32_t Version = 13;

  VtxBuf vb;
  IndBuf ib;
  uint8_t compress = 0;
  int32_t tris = 0;
  uint64_t flags = 0;

  // --- Meshlet payload ---
  uint8_t lodLevels = 0, skinned = 0;
  uint64_t revision = 1, validatedRevision = 0;
  uint8_t valid = 0;
  uint32_t bonesUsed = 0;
  uint64_t vbSerial = 0, ibSerial = 0;
  uint32_t serialWords[2] = {0, 0};
  Mems<Meshlet> meshlets;
  Mems<uint32_t> meshletVertexes;
  Mems<uint8_t> meshletTriangles;
  Mems<uint16_t> bonePalette;
  Mems<MeshletGroup> groups;
  Mems<uint32_t> groupMeshlets;
  Mems<uint32_t> quantVertexes;
  Mems<uint32_t> skinVertexes;
  float posOffset[4] = {}, posScale[4] = {}, uvOffset[2] = {}, uvScale[2] = {};
  Str source;
  int64_t quantStreamPos = 0, skinStreamPos = 0;

  const VtxFormat* format = nullptr;  // owned by the renderer's format map; null without a device

  MeshRender() = default;
  ~MeshRender() { del(); }
  MeshRender(const MeshRender&) = delete;
  MeshRender& operator=(const MeshRender&) = delete;

  // --- Creating ---
  // From a CPU mesh: mask picks its components, compress the encodings (both
  // position bits, or both UV bits, ask for the automatic choice).
  bool create(const MeshBase& base, uint64_t mask = ~uint64_t(0), uint8_t compress = 0);
  // Unfilled buffers of a format, for callers that write vertexes and indexes themselves.
  bool create(int vtxs, int tris, uint64_t flags, uint8_t compress);
  // Several meshes one after the other in one buffer pair; null entries skipped.
  bool create(const MeshRender* const* meshes, int count, uint64_t mask = ~uint64_t(0), uint8_t compress = 0);
  bool create(const MeshRender& src);  // the exact copy
  void del();

  // --- Layout ---
  int vtxOfs(uint64_t component) const;  // -1 when absent
  int vtxs() const { return vb.vtxNum; }
  int vtxSize() const { return vb.vtxSize; }
  bool getBox(Box& box);
  void scaleMove(const Vec& scale, const Vec& move);
  MeshRender& remapBones(CMemPtr<int16_t> map);
  // The buffers' release of their CPU-side copies after upload (they keep none here).
  void dropCpuCopy() {
    vb.dropCpuCopy();
    ib.dropCpuCopy();
  }

  // --- Meshlet payload ---
  bool hasMeshlets() const { return meshlets.elms() > 0; }
  void delMeshlets();
  void meshletsChanged();
  void linkMeshletBuffers();
  bool validateMeshlets();

  // --- Files ---
  bool saveData(File& f);
  bool loadData(File& f);
  bool save(File& f);
  // The smallest body any version stores: an empty version-1 header.
  static constexpr int MinBodyBytes = 9;
  bool load(File& f);

 private:
  bool setFormat(uint64_t old_flags, uint8_t old_compress);
  bool loadOld(File& f, uint32_t version);
  bool loadPayload(File& f, uint32_t version, uint32_t meshlet_count);
};

// The name of the mesh file this thread is loading: a payload read while it is
// set records it as its source. The mesh loader sets it around its loads.
Str& MeshLoadingFileName();

// The payload checks' message for a meshlet whose bounds disagree with its
// geometry (check: "bounding-sphere center", "bounding-sphere radius" or
// "backface cone"); eight reports per process, the last marked.
void ReportMeshletMismatch(int meshlet, const char* check);

// Validates r's payload afresh (as validateMeshlets does, result memoised)
// and names the check it failed, for tools: "header", "positions",
// "meshlet <index> <check>" (the three reported checks, or "counts",
// "vertex run", "vertexes inside the bounding sphere" and the like),
// "bone palette", "compact stream", "levels" or "coverage"; empty when it
// passes.
Str MeshletCheckFailure(MeshRender& r);

// The byte offset of a component in a vertex of this layout; -1 when absent.
int VtxOfs(uint64_t flags, uint8_t compress, uint64_t component);

}  // namespace OV
