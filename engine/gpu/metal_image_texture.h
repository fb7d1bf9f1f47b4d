// The textures of GPU images: creation from the image's type, mode, size and
// mips, the queued initial upload (staging buffer copied at the next frame),
// updates of a locked mip through the frame's upload pages, read-back, the
// render targets' twin view and the interface's accounting category.
// image.texture points to the MetalTexture made here.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/gpu/metal_texture.h"

namespace OV {

class Image;

// mip_data: per mip, that mip's bytes for every face (entries may be null; the array may be null).
bool MetalCreateTexture(Image& image, const void* const* mip_data);
bool MetalQueueInitialUpload(MetalTexture& texture, const Image& image, const void* const* mip_data);
bool MetalCreateFormatView(Image& image);  // render targets: the sRGB or linear twin view
bool MetalReadTexture(Image& image);       // the locked mip and face into lockData
void MetalUpdateTexture(Image& image);     // the locked mip and face from lockData
void MetalMarkUiTexture(Image& image, const char* label = nullptr);
MetalTexture* MetalImageTexture(const Image& image);

// The renderer's main colour target stands for the window's drawable: bound as
// a target or sampled, it is the drawable acquired this frame (null: none).
void MetalSetEmbeddedDrawable(const Image* image);
bool MetalIsEmbeddedDrawable(const Image& image);
MetalTexture* MetalTargetTexture(const Image& image);  // the drawable for it, else its own texture

// Encodes every queued initial upload on the open command buffer (MetalFrameBegin).
void MetalEncodeInitialUploads();
bool MetalInitialUploadPending();
uint64_t MetalInitialUploadShutdown();  // drops what was never encoded; gives how many
extern std::atomic<uint64_t> MetalInitialUploads, MetalInitialUploadBytes;

// Points engine/image's GPU modes at this backend (MetalCreate). It stays bound:
// without a device creation is refused, and textures left then are only freed.
void MetalBindImageBackend();

}  // namespace OV
