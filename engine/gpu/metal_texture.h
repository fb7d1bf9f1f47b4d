// Textures the passes draw into (the stand-in for render-target images until
// the display exists), layout changes and read-back.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "engine/gpu/metal_memory.h"
#include "engine/image/image_type.h"

namespace OV {

struct MetalTexture {
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  MetalMemoryBlock block;
  VkFormat format = VK_FORMAT_UNDEFINED;
  ImageType type = IMAGE_NONE;
  int width = 0, height = 0, depth = 1;
  uint32_t levels = 1, layers = 1;  // mips; 6 for cubes
  VkImageView alternate = VK_NULL_HANDLE;  // the sRGB or linear twin view of a render target
  VkFormat alternate_format = VK_FORMAT_UNDEFINED;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // of every mip and layer
  VkImageAspectFlags aspect = 0;
  uint8_t discard = 0;  // contents no longer needed: the next pass clears instead of loading
  uint64_t serial = MetalNewSerial();  // of the texture and its view
};

// A 2D render target (colour, or depth-stencil for depth types); null when refused.
MetalTexture* MetalNewRenderTarget(ImageType type, int width, int height);
void MetalDeleteTexture(MetalTexture* texture);  // at once; the GPU must be done with it
void MetalTransition(VkCommandBuffer cmd, MetalTexture& texture, VkImageLayout layout);
// A global memory dependency from the first stages and accesses to the second.
void MetalMemoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags2 src_stages, VkAccessFlags2 src_access,
                        VkPipelineStageFlags2 dst_stages, VkAccessFlags2 dst_access);
// Makes the copies recorded so far visible to the CPU's reads of their
// host-visible buffers once the submission's fence has signalled.
void MetalHostReadBarrier(VkCommandBuffer cmd);
// How many host-read barriers were recorded so far, and the masks the last one
// put into its command buffer.
struct MetalHostReadBarrierLog {
  uint64_t count = 0;
  struct Masks {
    VkPipelineStageFlags2 src_stages = 0;
    VkAccessFlags2 src_access = 0;
    VkPipelineStageFlags2 dst_stages = 0;
    VkAccessFlags2 dst_access = 0;
  } last;
};
extern MetalHostReadBarrierLog MetalHostReadBarriers;
// Copies the texture's bytes (rows packed) after finishing all GPU work.
bool MetalReadTexture(MetalTexture& texture, std::vector<uint8_t>& bytes);
// The same for one plane of mip 0: colour, depth or stencil; texel_size gets
// the bytes per texel as copied (depth 2 or 4, stencil 1). False when the
// texture has no such plane.
bool MetalReadTexturePlane(MetalTexture& texture, VkImageAspectFlagBits plane, std::vector<uint8_t>& bytes,
                           int& texel_size);

}  // namespace OV
