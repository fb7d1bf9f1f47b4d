// The lines the backend's shutdown writes, one per area: frames, the resource
// queues, prepared stages, passes, and the GPU resources still alive.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"

namespace OV {

inline constexpr int MetalLiveListed = 32;  // leaks listed one by one; the rest are counted

Str MetalShutdownFramesLine(const MetalFrameCounters& c, uint32_t upload_allocations);
// Releases what is still queued for other threads' resources (an initial upload
// never encoded, a release never drained) and reports the real counts.
Str MetalReleaseResourceQueues();
Str MetalPreparationLine();
Str MetalPassesLine(const MetalPassCounters& c, uint32_t frames);
// The always-zero lines of the features no operation feeds (ambient readback,
// tessellation, compute, motion dilation), in their report order.
void MetalLogEnvReadback();
void MetalLogUnfedFeatures();
// "Metal resources: live=… allocations=…" and the first 32 live resources.
void MetalLogLiveResources();

}  // namespace OV
