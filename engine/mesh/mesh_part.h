// MeshPart: one drawable piece of a mesh level. A CPU mesh and its GPU form,
// a name, draw flags, five material slots (slot 0 is variation 0's material)
// and the material variations, each with the technique table the renderer
// draws it with. Variation materials may wait, by UID, until first use.
//
// Part body (mesh_part_file.cpp): var-uint version 9, name, u8 drawFlags, the
// 8 bytes of partValue, UIDs of slots 1..4, variation 0's UID, var-uint
// variation count and their UIDs, then the MSHB and MSHR bodies. Versions
// 0..8 and the old embedded record are read.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/mems.h"
#include "engine/misc/uid.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"
#include "engine/render/material.h"
#include "engine/render/material_shader_key.h"

namespace OV {

class File;
struct UniqueMultiMaterialData;

// Draw flags of a part.
inline constexpr uint8_t MESH_PART_FILTER1 = 0x01;
inline constexpr uint8_t MESH_PART_FILTER2 = 0x02;  // also skipped by a level's box on request
inline constexpr uint8_t MESH_PART_HEIGHTMAP1 = 0x04;
inline constexpr uint8_t MESH_PART_HEIGHTMAP2 = 0x08;

struct MeshVariation {
  int32_t drawn = -1;  // the renderer's record of a draw; -1 until then
  MaterialPtr material;
  const Material* drawMaterial = &MaterialDefault;
  Shader* techniques[MaterialTechSlotCount] = {};
  UID pendingId;  // a material not looked up yet
  Str pendingPath;
  uint8_t pendingLod = 0;
  BLST* techniqueExtra = nullptr;

  // Reads a UID: lazily kept as pending when lazy variations are on.
  bool loadData(File& f, const Str& path);
  UID id() const;  // the pending UID, else the material's
  void clear();
};

// A material by file name relative to a folder (the cache's own rules); a name
// that loads nothing leaves the reference empty.
void GetMaterial(MaterialPtr& out, const Str& name, const Str& folder);

// OV_LAZY_VARIATIONS, read once: unset -> on; set -> its integer, non-zero -> on.
bool LazyVariations();
void ResetLazyVariationsForTest();

class MeshPart {
 public:
  MeshBase base;
  MeshRender render;
  char name[32] = {};
  uint8_t drawFlags = 0;
  uint32_t partValue[2] = {1, 0};  // group mask, group id
  MeshVariation variation;
  Mems<MeshVariation> variations;
  MaterialPtr materials[4];  // slots 1..4
  UniqueMultiMaterialData* multiMaterial = nullptr;

  MeshPart() = default;
  ~MeshPart() { del(); }
  MeshPart(const MeshPart&) = delete;
  MeshPart& operator=(const MeshPart&) = delete;

  MeshPart& del();
  MeshPart& create(const MeshPart& src, uint64_t mask = ~uint64_t(0));
  MeshPart& copyParams(const MeshPart& src, bool keep_techniques);
  MeshPart& setRender(uint8_t compress, int lod);
  MeshPart& setShaders(int lod);
  void resolveVariation(MeshVariation& v);

  // Slots 0..4; any other index gives a shared null reference.
  const MaterialPtr& material(int slot);
  MeshPart& setMaterials(const MaterialPtr (&list)[5], int lod);
  MeshPart& setMultiMaterialKey();
  MeshPart& reorderMaterials(const int (&order)[5]);
  MeshPart& keepVariation(int index);
  MeshPart& exclude(uint64_t mask);
  MeshPart& keepOnly(uint64_t mask) { return exclude(~mask); }
  bool hasMaterial();
  MeshPart& clearMaterials();

  int vtxs() const;
  bool getBox(Box& box);
  MeshPart& scaleMove(const Vec& scale, const Vec& move);
  MeshPart& remapBones(CMemPtr<int16_t> map);

  bool saveData(File& f) const;
  bool loadData(File& f, const Str& path, int lod);
  bool loadOld(File& f, const Str& path);  // the record older mesh files embed
  // The smallest part any version stores: version 8's 16 bytes of header
  // (empty name, no variations), then the two smallest bodies.
  static constexpr int MinBodyBytes = 16 + MeshBase::MinBodyBytes + MeshRender::MinBodyBytes;

 private:
  void rekey(MeshVariation& v, int lod, bool all_slots);
  void chooseDrawMaterial(MeshVariation& v);
  void setName(const char* text, int max);
};

}  // namespace OV
