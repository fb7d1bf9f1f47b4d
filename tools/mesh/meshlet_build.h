// The level-0 meshlet payload of a GPU mesh, as the offline tool builds it:
// meshoptimizer's clusters of at most 64 vertexes and 124 triangles over the
// mesh's index buffer, each with its culling bounds (a sphere that holds every
// vertex of the meshlet), one level, no groups and no compact stream.
#pragma once

namespace OV {
class MeshRender;
}

namespace ovmesh {

inline constexpr int MeshletMaxVertexes = 64, MeshletMaxTriangles = 124;

// Replaces r's payload; false (payload left empty) when r has no triangles
// or its buffers cannot be read.
bool BuildMeshlets(OV::MeshRender& r);

}  // namespace ovmesh
