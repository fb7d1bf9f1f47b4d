// The GPU-driven grass and meshlet state records (GpuGrass, GpuMeshlet, the
// meshlet shadow spatial index and two global lists): their record types and
// defaults. The algorithms they serve are not built; the display's deletion
// empties the grass images, the rest lives from before main to exit.
//
// Map: grass | meshlets and their records | the global lists | shadow index
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/math/matrix.h"
#include "engine/math/vec4.h"
#include "engine/memory/map.h"
#include "engine/memory/memc.h"
#include "engine/memory/memt.h"

namespace OV {

// --- Grass ---
class GpuGrassClass {
 public:
  struct ZoneRec {  // no defaults
    Vec4 box;
    int32_t first, count;
  };

  uint8_t enabled = 0;
  float density = 2.0f, range = 56.0f, fadeStart = 34.0f, bend = 0.9f, shade = 0.85f, width = 0.3f;
  int32_t tileBlades = 128;
  float tileSize = 32.0f;
  int32_t maxTiles = 1024;
  float height = 3.0f;
  uint32_t stateWord = 0;
  uint8_t state[40] = {};
  Image images[3];
  int32_t counters[3] = {};
  Image image4;
  Memt<uint64_t, 8192> tiles;
  Memt<uint32_t, 16384> indexes;
  float lastTime = -1.0e9f;
  uint8_t bookkeeping[16] = {};
  int64_t stamps[2] = {-1, -1};
  Memc<Vec4> boxes, spheres;
  uint32_t valueA = 0;
  Memc<ZoneRec> zones;
  uint32_t valueB = 0;

  // The display's deletion: the four images go, the counters and the
  // arrays' counts become 0.
  void displayDel();
};
extern GpuGrassClass GpuGrass;

// --- Meshlets ---
class GpuMeshletClass {
 public:
  struct Draw {
    uint8_t head[24];
    uint64_t stamp = 0;
    uint32_t instances = 1;
  };
  struct ClassicFallback {
    uint64_t mesh = 0;
    uint8_t rest[24];
  };
  struct Group {
    Memc<Matrix> matrices, previous, extra;
    Memc<ClassicFallback> fallbacks;
    uint32_t first = 0, count = 0, lods = 1;
  };
  struct Unique {
    uint8_t head[20];
    uint32_t refs = 1;
  };
  struct CasterState {
    uint8_t head[28] = {};
    uint32_t cascades = 1;
    float lastTime = -1.0f;
    uint32_t frame = 0;
    uint8_t tail[8] = {};
    Memc<uint32_t> visible, culled, pending;  // the three arrays, empty
  };

  uint8_t flags[7] = {0, 1, 1, 0, 1, 1, 1};
  float scale = 1.0f;
  int32_t valueA = 0, valueB = 0;
  float lodBias = 4.0f;
  uint16_t groupSize = 256;
  int32_t maxLods = 8, valueC = 0;
  uint16_t valueD = 0;
  int32_t maxGroups = 1024, valueE = 0;
  float cellSize = 16.0f, lastTime = -1.0f;
  uint8_t enabled = 1;
  Memc<Draw> draws[2];
  Memc<Group> groups[2];
  Memc<Unique> uniques[2];
  uint32_t valueF = 0;
  Map<const void*, uint32_t> mapA{nullptr, nullptr, &MapCompare<const void*>, 8};  // blocks of 8
  Map<const void*, uint32_t> mapB{nullptr, nullptr, &MapCompare<const void*>, 8};
  uint32_t valueG = 0;
  Memc<CasterState> casters;
  uint32_t valueH = 0;

};
extern GpuMeshletClass GpuMeshlet;

// --- The global lists ---
struct VkMeshletPersistentGroup {
  uint8_t head[56] = {};
  uint32_t valueA = 0, valueB = 0;
  uint16_t valid = 1;
  uint16_t valueC = 0;
  uint64_t valueD = 0, generation = 1, valueE = 0;
};
extern Memc<VkMeshletPersistentGroup> VkMeshletPersistentGroups;

struct MeshletWorldRouteState {
  uint64_t a = 0, b = 0;
  int64_t last = -1;
  int32_t area = -1, cell = -1;
  uint8_t state[30] = {};
  uint32_t c = 0, d = 0;
};
// Keys compared by address and copied as pointers.
extern Map<const void*, MeshletWorldRouteState> MeshletWorldRoutes;

// --- The meshlet shadow spatial index ---
struct MeshletShadowSpatialRecord {
  uint64_t a = 0, b = 0, c = 0;
  uint16_t valid = 1, flags = 0;
};
struct MeshletShadowSpatialShape {
  uint8_t box[32] = {};
  uint32_t kind = 0;
  float radius = -1.0f;
};
struct MeshletShadowSpatialLink {
  uint64_t from = 0, to = 0;
};
struct MeshletShadowSpatialCell {
  uint64_t first = 0, count = 0;
  uint32_t flags = 0;
};
struct MeshletShadowSpatialIndex {
  Memc<MeshletShadowSpatialRecord> records[2];
  Memc<MeshletShadowSpatialShape> shapes[2];
  Memc<MeshletShadowSpatialLink> links;
  Memc<MeshletShadowSpatialCell> cells;
  Memc<int32_t> lists[2];
  uint8_t blocks[2][32] = {};
  int32_t last = -1;
  uint16_t valueA = 0;
  uint8_t valueB = 0;
};
extern MeshletShadowSpatialIndex MeshletShadowSpatial;

}  // namespace OV
