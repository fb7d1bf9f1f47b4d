/*
 * Defines the grass and meshlet globals; displayDel resets only the grass images, counters, tiles
 * and indexes, leaving boxes, spheres and zones as they are.
 */
#include "engine/render/gpu_grass.h"

namespace OV {

GpuGrassClass GpuGrass;

void GpuGrassClass::displayDel() {
  for (Image& i : images) i.del();
  image4.del();
  for (int32_t& c : counters) c = 0;
  tiles.setNum(0);
  indexes.setNum(0);
}

GpuMeshletClass GpuMeshlet;
Memc<VkMeshletPersistentGroup> VkMeshletPersistentGroups;
Map<const void*, MeshletWorldRouteState> MeshletWorldRoutes;
MeshletShadowSpatialIndex MeshletShadowSpatial;

}  // namespace OV
