// Game::Area::Data: the content of one world area (height and material maps,
// meshes, static collision, placed objects, decals, overlays, water, the
// navigation cell and the path grid) and its "CHNK" area file. Loading also
// builds the static-object lists: terrain objects (placement 1 with a base)
// and instanced objects grouped by mesh, body and variation (placement 2).
//
// Map: element types | the data | hooks a game overrides
#pragma once
#include <cstdint>

#include "engine/file/cache_ref.h"
#include "engine/geometry/box.h"
#include "engine/image/image.h"
#include "engine/memory/memc.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_group.h"
#include "engine/mesh/mesh_overlay.h"
#include "engine/misc/uid.h"
#include "engine/physics/actor.h"
#include "engine/physics/phys_body.h"
#include "engine/render/decal.h"
#include "engine/render/material.h"
#include "engine/scene/water_mesh.h"
#include "engine/world/area.h"
#include "engine/world/object.h"

namespace OV {

class ChunkWriter;
class Cipher;
class File;
class AreaPath;
class PathMesh;

namespace Game {

class Area::Data {
 public:
  // --- Element types ---
  struct AreaObj {
    Object obj;
    UID id;
  };
  struct TerrainObj {
    Object* base = nullptr;   // counted, "Object" cache
    PhysBody* phys = nullptr; // counted, "PhysBody" cache
    Matrix matrix = MatrixIdentity;
    Actor actor;
    int32_t variation = 0;
    int32_t spare[6] = {0, 0, -1, -1, int32_t(0x80000000), 1};  // unused here
    ~TerrainObj();
  };
  struct GrassObj {
    struct Instance {
      Matrix matrix = MatrixIdentity;
      Actor actor;
    };
    Mesh* mesh = nullptr;     // counted, "Mesh" cache
    int32_t variation = 0;
    PhysBody* phys = nullptr; // counted, "PhysBody" cache
    Memc<Instance> instances;
    ~GrassObj();
  };
  struct ScatterInst {
    Vec pos = VecZero;  // from the area's corner
    float scale = 1, angle = 0;
    uint8_t kind = 0;
    Actor actor;
  };

  // Most objects a "EmbeddedSources" chunk may list.
  static constexpr uint32_t MaxEmbeddedSources = 1000000;

  // --- The data ---
  bool tile_relative = false;   // positions relative to the area's corner
  bool authored_void = false;   // authored empty: never generated
  Memc<UID> embedded_sources;
  MeshGroup meshes;
  PhysBody phys;
  Actor actor;
  Memc<AreaObj> objects;
  Memc<TerrainObj> terrain_objs;
  Extent terrain_box{VecZero, VecZero};
  Memc<GrassObj> grass_objs;
  Extent grass_box{VecZero, VecZero};
  Image height;          // F32, software, metres per sample
  Image material_index;  // I8, software, index into materials
  Mems<MaterialPtr> materials;
  Memc<WaterMesh> water;
  Memc<Decal> decals;
  Memc<MeshOverlay> overlays;
  Memc<ScatterInst> scatter;  // never saved
  Extent scatter_box{VecZero, VecZero};
  Area* area = nullptr;
  int32_t path_base = -1;
  PathMesh* nav_cell = nullptr;  // owned
  AreaPath* area_path = nullptr; // owned
  // The cache file of a generated area as generation left it, up to its
  // navigation cell (proc_cache.cpp); emptied once the file is written.
  Mems<uint8_t> cache_head;

  explicit Data(Area* owner = nullptr) : area(owner) {}
  virtual ~Data();
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  bool empty() const;
  bool save(File& f);
  // What generation makes, the first chunks of a save (up to the mesh
  // overlays), into an open list.
  bool saveGenerated(ChunkWriter& w);
  bool load(File& f);
  void buildStaticLists();

  // --- Hooks a game overrides ---
  virtual void meshesRefreshed() {}
  virtual bool query() { return false; }
  virtual void extra1() {}
  virtual void extra2() {}
  virtual void unknownChunk(File& f, const Str& name, uint32_t version) {
    (void)f, (void)name, (void)version;
  }
  virtual void deactivating() {}
  virtual void activated() {}
  virtual void becameActive() {}
  virtual void becameFull() {}
  virtual bool modified() { return false; }
  virtual bool saveCustom(ChunkWriter& writer) {
    (void)writer;
    return true;
  }

 private:
  void loadHeightmap(File& f);
  void loadObjects(File& f, uint32_t version);
};

// --- Area files ---
// world_path + "Area/" + "x, y" (world_path ends with a separator).
Str AreaFileName(const Str& world_path, VecI2 xy);
// Saved into block memory first; only a complete save replaces the file,
// written under the name + "@new" and renamed over it. A failed save leaves
// the old file.
bool SaveAreaFile(Area::Data& data, const Str& world_path, VecI2 xy, Cipher* cipher = nullptr);
bool LoadAreaFile(Area::Data& data, const Str& world_path, VecI2 xy, Cipher* cipher = nullptr);

}  // namespace Game
}  // namespace OV
