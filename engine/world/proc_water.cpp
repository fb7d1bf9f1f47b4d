/*
 * Answers river and lake queries with emptied lists and a count of 0, so building an area's water
 * meshes only clears its list.
 */
#include "engine/world/proc_water.h"

namespace OV {

// Both lists are emptied even though nothing is found, so results from an earlier call cannot pass
// for this area's.
int ProcRiverQuery(VecI2, Memc<ProcRiverVtx>& vtxs, Memc<VecI2>& segments, float, float) {
  vtxs.del();
  segments.del();
  return 0;
}

int ProcLakeQuery(VecI2, Memc<Vec>& points, Memc<int32_t>& counts, float, float) {
  points.del();
  counts.del();
  return 0;
}

void ProcWaterMeshes(Memc<WaterMesh>& water, int, VecI2 area, const WaterMtrlPtr&, float area_size,
                     float sea_level) {
  water.del();
  Memc<ProcRiverVtx> vtxs;
  Memc<VecI2> segments;
  Memc<Vec> points;
  Memc<int32_t> counts;
  // The generator reports neither rivers nor lakes: no mesh is made.
  ProcRiverQuery(area, vtxs, segments, area_size, sea_level);
  ProcLakeQuery(area, points, counts, area_size, sea_level);
}

}  // namespace OV
