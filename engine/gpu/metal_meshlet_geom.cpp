#include "engine/gpu/metal_meshlet_geom.h"

#include <atomic>

#include "engine/gpu/metal_device.h"

namespace OV {

namespace {

std::atomic<uint64_t> Releases{0};  // calls while the device exists

}  // namespace

void MetalReleaseMeshletGeom(const void*) {
  if (MetalGpu.device) Releases.fetch_add(1, std::memory_order_relaxed);
}

uint64_t MetalMeshletGeomReleases() { return Releases.load(std::memory_order_relaxed); }

}  // namespace OV
