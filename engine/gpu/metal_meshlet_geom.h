// Meshlet geometry the backend builds for a mesh's meshlet payload. This
// backend runs on devices without mesh shading, so it builds none; the release
// is still counted, as the renderer's statistics expect.
#pragma once
#include <cstdint>

namespace OV {

// Called when a mesh drops its payload; safe when nothing was built.
void MetalReleaseMeshletGeom(const void* mesh);
uint64_t MetalMeshletGeomReleases();

}  // namespace OV
