// ClothMesh: a skinned render mesh prepared for cloth ("CLMS", versions 0..3
// read), shared by file name through the "Cloth Mesh" cache. The physical
// index buffer, two technique tables, a skeleton (uncounted, into the
// Skeleton cache) and the bone table mapping the mesh's bones onto it.
#pragma once
#include <cstdint>

#include "engine/file/cache.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_bone_table.h"
#include "engine/mesh/mesh_render.h"
#include "engine/render/ind_buf.h"
#include "engine/render/material.h"
#include "engine/render/material_shader_key.h"

namespace OV {

class File;
class Skeleton;

class ClothMesh {
 public:
  static constexpr uint32_t Magic = 0x534D4C43;  // "CLMS"
  static constexpr uint32_t Version = 3;

  MeshBase base;
  MeshRender render;
  MaterialPtr material;
  IndBuf ind;
  Shader* techniques[MaterialTechSlotCount] = {};
  Shader* physTechniques[MaterialTechSlotCount] = {};
  const Skeleton* skeleton = nullptr;
  MeshBoneTable bones;

  ClothMesh() = default;
  ~ClothMesh() { del(); }
  ClothMesh(const ClothMesh&) = delete;
  ClothMesh& operator=(const ClothMesh&) = delete;

  ClothMesh& del();
  // Remaps the bone indexes from the table onto the skeleton, then rebuilds the table.
  ClothMesh& setSkeleton(const Skeleton* skeleton);
  bool load(File& f, const Str& path);
  bool load(const Str& name);
};

Cache<ClothMesh>& ClothMeshCache();  // "Cloth Mesh"

}  // namespace OV
