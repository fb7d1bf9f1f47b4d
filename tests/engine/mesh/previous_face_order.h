// The face adjacency, the cache face order and the face pass of optimize as
// they were before their rework: the reference for comparison tests.
#pragma once
#include <cstdint>

#include "engine/mesh/mesh_base.h"

namespace ov_previous {

void SetAdjacencies(OV::MeshBase& m, bool faces, bool edge_list);
uint32_t ReorderFaces(const int32_t* indices, uint32_t faceCount, const uint32_t* adjacency, const uint32_t* attributes,
                      int32_t* faceRemap, uint32_t vertexCache, uint32_t restart);
void OptimizeFaces(OV::MeshBase& m);  // optimize(true, false)

}  // namespace ov_previous
