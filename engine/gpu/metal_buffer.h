// Plain GPU buffers (host-visible, coherent, kept mapped) with serial numbers,
// and the per-frame upload pages: 1 MiB bump allocators owned by the frame slots.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>

#include "engine/gpu/metal_memory.h"

namespace OV {

struct MetalBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  MetalMemoryBlock block;
  uint64_t length = 0;
  uint64_t serial = MetalNewSerial();
  bool staged = false;  // device-local, never mapped: filled by copies (metal_static_buffer.h)
};

struct MetalUploadPage {
  MetalBuffer* buffer = nullptr;
  uint64_t used = 0;
  uint8_t* contents = nullptr;
};

constexpr uint64_t MetalUploadPageSize = 1048576;
constexpr uint64_t MetalUploadAlignment = 256;

// Null when the device refuses. Accounted under "buffers" (or category).
MetalBuffer* MetalNewBuffer(uint64_t length, const void* source = nullptr, int category = METAL_BUFFERS);
// In device-local memory the CPU does not map (MetalBufferContents is null);
// its contents are undefined until a copy fills them.
MetalBuffer* MetalNewStagedBuffer(uint64_t length, int category = METAL_BUFFERS);
void MetalBufferSerial(const MetalBuffer* buffer, uint64_t& serial, uint32_t& second);
void* MetalBufferContents(const MetalBuffer* buffer);  // null for a staged buffer
uint64_t MetalBufferLength(const MetalBuffer* buffer);
// Upload space valid until the current slot is opened again. Fatal when it cannot be had.
MetalBuffer* MetalUploadAlloc(uint64_t size, uint64_t& offset, void** cpu = nullptr);
uint32_t MetalUploadPageAllocations();

void MetalRetireBuffer(MetalBuffer* buffer);  // released once the GPU is done with it; any thread
void MetalReleaseBuffer(MetalBuffer* buffer);  // at once (the GPU must not use it)
void MetalBufferShutdown();

}  // namespace OV
