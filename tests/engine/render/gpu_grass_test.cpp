// The grass and meshlet state records: the defaults their constructors set.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/gpu_grass.h"

namespace ovtest {
namespace {
using namespace OV;

// Pins the starting values of the grass and meshlet records, so that a changed default fails with
// a name or an index. The first two tests only read the global objects. The last one builds fresh
// records, then adds elements to two global lists, checks that new elements start from the same
// defaults, and empties both lists again.
TEST(GpuGrass, SettingsAndArrays) {
  const GpuGrassClass& g = GpuGrass;
  // The two arrays pair up by position, so a field added here needs its value at the same place in
  // want. A failure prints the index: 2 means fadeStart.
  const float floats[] = {g.density, g.range, g.fadeStart, g.bend, g.shade, g.width, g.tileSize, g.height};
  const float want[] = {2.0f, 56.0f, 34.0f, 0.9f, 0.85f, 0.3f, 32.0f, 3.0f};
  for (size_t i = 0; i < sizeof(want) / sizeof(*want); i++) EXPECT_EQ(floats[i], want[i]) << i;
  EXPECT_EQ(g.enabled, 0);
  EXPECT_EQ(g.tileBlades, 128);
  EXPECT_EQ(g.maxTiles, 1024);
  EXPECT_EQ(g.lastTime, -1.0e9f);
  EXPECT_EQ(g.stamps[0], -1);
  EXPECT_EQ(g.stamps[1], -1);
  EXPECT_EQ(g.tiles.capacity(), 8192);
  EXPECT_EQ(g.indexes.capacity(), 16384);
  EXPECT_FALSE(g.tiles.onHeap()) << "inline storage";
}

TEST(GpuMeshlet, SettingsByTable) {
  const GpuMeshletClass& m = GpuMeshlet;
  const uint8_t flags[7] = {0, 1, 1, 0, 1, 1, 1};
  EXPECT_EQ(std::memcmp(m.flags, flags, 7), 0);
  struct Case {
    const char* name;
    // Floats and integers share the table as doubles. The expected values are small whole numbers
    // that a double holds exactly, so comparing with EXPECT_EQ is sound.
    double got, want;
  } cases[] = {
      {"scale", m.scale, 1},
      {"lodBias", m.lodBias, 4},
      {"groupSize", double(m.groupSize), 256},
      {"maxLods", double(m.maxLods), 8},
      {"maxGroups", double(m.maxGroups), 1024},
      {"cellSize", m.cellSize, 16},
      {"lastTime", m.lastTime, -1},
      {"enabled", double(m.enabled), 1},
      {"valueD", double(m.valueD), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(GpuMeshlet, RecordDefaultsByTable) {
  GpuMeshletClass::Draw draw;
  EXPECT_EQ(draw.stamp, 0u);
  EXPECT_EQ(draw.instances, 1u);
  GpuMeshletClass::Group group;
  EXPECT_EQ(group.lods, 1u);
  EXPECT_EQ(group.fallbacks.elms(), 0);
  EXPECT_EQ(GpuMeshletClass::ClassicFallback().mesh, 0u);
  EXPECT_EQ(GpuMeshletClass::Unique().refs, 1u);
  GpuMeshletClass::CasterState caster;
  EXPECT_EQ(caster.cascades, 1u);
  EXPECT_EQ(caster.lastTime, -1.0f);
  EXPECT_EQ(caster.visible.elms(), 0);
  VkMeshletPersistentGroup persistent;
  EXPECT_EQ(persistent.valid, 1);
  EXPECT_EQ(persistent.generation, 1u);
  MeshletWorldRouteState route;
  EXPECT_EQ(route.last, -1);
  EXPECT_EQ(route.area, -1);
  EXPECT_EQ(route.cell, -1);
  EXPECT_EQ(MeshletShadowSpatialRecord().valid, 1);
  EXPECT_EQ(MeshletShadowSpatialShape().radius, -1.0f);
  EXPECT_EQ(MeshletShadowSpatial.last, -1);
  // A list's new element gets its record's defaults.
  GpuMeshletClass::CasterState& added = GpuMeshlet.casters.New();
  EXPECT_EQ(added.cascades, 1u);
  // Gives the caster an array of its own, so that deleting the list has nested storage to free.
  // The reference must not be used after that.
  added.visible.New() = 3;
  GpuMeshlet.casters.del();  // frees the element's arrays (leak-checked under ASan)
  // Keys by address: two different pointers are two elements.
  int a = 0, b = 0;
  MeshletWorldRoutes.require(&a)->c = 1;
  MeshletWorldRoutes.require(&b);
  EXPECT_EQ(MeshletWorldRoutes.elms(), 2);
  EXPECT_EQ(MeshletWorldRoutes.find(&a)->c, 1u);
  EXPECT_EQ(MeshletWorldRoutes.find(&b)->area, -1);
  // The keys are addresses of locals, so the entries have to go before a and b leave scope.
  MeshletWorldRoutes.del();
}

}  // namespace
}  // namespace ovtest
