// MeshGroup: meshes with common bounds, stored as one "MSHG" record (version
// 3 written, 0..3 read). MaterialPalette: materials to byte indexes 1..254 (0
// for none), with a (UID, index) table kept sorted beside the materials.
#pragma once
#include <cstdint>

#include "engine/geometry/box.h"
#include "engine/memory/memc.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh.h"

namespace OV {

class File;

class MeshGroup {
 public:
  static constexpr uint32_t Magic = 0x4748534D;  // "MSHG"
  static constexpr uint32_t Version = 3;

  Extent ext{VecZero, VecZero};
  Mems<Mesh> meshes;

  MeshGroup() = default;
  ~MeshGroup() { del(); }
  MeshGroup(const MeshGroup&) = delete;
  MeshGroup& operator=(const MeshGroup&) = delete;

  MeshGroup& del();
  // The union of the meshes' bounds over those whose level 0 has vertexes.
  bool setBox(bool per_mesh);
  MeshGroup& setRender();
  MeshGroup& setShaders();

  bool save(File& f) const;
  bool loadData(File& f, const Str& path);  // after the magic
  bool load(File& f, const Str& path);      // "MSHG", or one "MESH"
  // A further record appended: the bounds grow to cover it; a failed record leaves the group as it was.
  bool loadAdd(File& f, const Str& path);
};

class MaterialPalette {
 public:
  struct Data {
    UID key;
    uint8_t index = 0;
    MaterialPtr material;
  };
  Memc<Data> entries;

  // The material's index, added when absent; 0 for none and once 255 entries exist.
  int index(const MaterialPtr& material);
  void del() { entries.del(); }
  void clear() { entries.clear(); }
};

}  // namespace OV
