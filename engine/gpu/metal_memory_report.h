// The memory report: the breakdown line, the upload pages of each frame slot
// and the largest live resources (OV_METAL_MEMORY_TOP of them).
#pragma once
#include "engine/base/str.h"
#include "engine/gpu/metal_memory.h"

namespace OV {

Str MetalDescribeResource(const MetalAccountEntry& e);
Str MetalUploadPagesLine();
void MetalMemoryReport(const char* reason);
// Runs the report with the reason "frame" on every OV_METAL_MEMORY_BREAKDOWN-th presented frame.
void MetalMemoryReportOnPresent(uint32_t presented);

}  // namespace OV
