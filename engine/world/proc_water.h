// River and lake water of procedural areas. The terrain generator holds no
// river network and no lakes, so the queries find nothing and an area's
// water list comes back empty.
#pragma once
#include <cstdint>

#include "engine/math/vec.h"
#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"
#include "engine/scene/water_mesh.h"

namespace OV {

struct ProcRiverVtx {
  Vec pos;      // from the area's corner; y is the water surface
  float width;
};

// The river segments inside the area; both lists are emptied first.
int ProcRiverQuery(VecI2 area, Memc<ProcRiverVtx>& vtxs, Memc<VecI2>& segments, float area_size, float sea_level);
// The lake outlines inside the area (points, and a count per outline).
int ProcLakeQuery(VecI2 area, Memc<Vec>& points, Memc<int32_t>& counts, float area_size, float sea_level);

// Empties the list, then makes a water mesh per river and lake found.
void ProcWaterMeshes(Memc<WaterMesh>& water, int seed, VecI2 area, const WaterMtrlPtr& material, float area_size,
                     float sea_level);

}  // namespace OV
