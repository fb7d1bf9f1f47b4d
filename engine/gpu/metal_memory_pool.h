// Device memory taken in large blocks ("chunks") per memory type and handed
// out in pieces, so a scene of thousands of buffers and textures stays far
// below the device's maxMemoryAllocationCount. Buffers and images take
// chunks of their own (no bufferImageGranularity to mind); a request larger
// than a quarter of a chunk gets a device allocation of its own. Chunks of
// host-visible types stay mapped; an emptied chunk goes back to the device.
// Any thread.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>

namespace OV {

struct MetalMemoryBlock;

inline constexpr uint64_t MetalChunkSize = 64ull << 20;

// A piece of memory type `type` of req.size at req.alignment; false when the
// device refuses a new chunk.
bool MetalPoolAllocate(const VkMemoryRequirements& req, uint32_t type, bool host_visible, bool linear,
                       MetalMemoryBlock& block);
void MetalPoolFree(MetalMemoryBlock& block);  // a piece of a chunk; the chunk goes when empty
// Chunks still held go back to the device (their pieces' resources leaked).
void MetalPoolShutdown();
// Off with OV_METAL_POOLED_MEMORY=0: every block a device allocation of its own.
bool MetalPooling();
uint32_t MetalDeviceAllocationCount();         // live vkAllocateMemory blocks, chunks and single ones
void MetalNoteDeviceAllocation(int change);    // a single allocation made (+1) or freed (-1)

}  // namespace OV
