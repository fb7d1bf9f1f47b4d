// Static vertex and index data in device-local memory: a staged buffer the
// CPU does not map, filled by a copy from a host-visible staging buffer that
// is recorded before the next work of the frame (and so before any draw that
// reads it). Used where the device has device-local memory the host cannot
// map; a device with only host-visible memory (lavapipe) keeps the mapped
// buffers, unless OV_METAL_STAGED_BUFFERS=1 asks for this path (tests).
#pragma once
#include <cstdint>

namespace OV {

struct MetalBuffer;

bool MetalStaticBuffersStaged();
// A staged buffer holding length bytes of source (zeros when null); null when refused.
MetalBuffer* MetalNewStaticBuffer(uint64_t length, const void* source);
// Queues a copy of the bytes into buffer (a staged one) at offset 0.
bool MetalUploadStaticBuffer(MetalBuffer* buffer, const void* source, uint64_t length);
bool MetalStaticUploadPending();
void MetalForgetStaticUploads(const MetalBuffer* buffer);  // released before its copies went out
void MetalEncodeStaticUploads();  // the frame's command buffer is open
uint64_t MetalStaticUploadShutdown();  // drops what never went out; how many

}  // namespace OV
