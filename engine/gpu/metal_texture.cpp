/*
 * Creates and destroys render targets, moves textures between image layouts and copies their
 * planes back to the CPU. Each texture carries one tracked layout, updated when a transition is
 * recorded and not when the GPU runs it, so transitions must be recorded in the order they will
 * execute. Read-back relies on that: it closes the pass, flushes waiting clears, transitions,
 * copies into a staging buffer, adds a host-read barrier and flushes before it touches the bytes.
 */
#include "engine/gpu/metal_texture.h"

#include <cstring>

#include "engine/base/exit.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"

namespace OV {

namespace {

// Gives the stages and accesses that go with a layout. MetalTransition uses it for both sides of a
// barrier, which is why the attachment cases name reads as well as writes.
void AccessFor(VkImageLayout layout, VkPipelineStageFlags2& stage, VkAccessFlags2& access) {
  switch (layout) {
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      stage = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
      access = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
      break;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      stage = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
      access = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
      break;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
      stage = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
      access = VK_ACCESS_2_TRANSFER_READ_BIT;
      break;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
      stage = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
      access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      break;
    // Layouts without a case of their own, such as shader-read-only and undefined, wait on all
    // commands and all memory access: broader than needed, but it covers whichever stage used the
    // image.
    default:
      stage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
      access = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  }
}

}  // namespace

MetalTexture* MetalNewRenderTarget(ImageType type, int width, int height) {
  VkFormat format = VkFormat(MetalPixelFormat(type));
  // A format of 0 is VK_FORMAT_UNDEFINED, so a type without a pixel format is refused here, before
  // anything is allocated.
  if (!MetalAvailable() || !format || width <= 0 || height <= 0) return nullptr;
  bool depth = ImageTI(type).depth != 0;
  MetalTexture* t = new MetalTexture();
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {uint32_t(width), uint32_t(height), 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // MetalReadTexturePlane copies out of the image, which needs the transfer-source usage.
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!MetalCreateImage(info, t->image, t->block)) {
    delete t;
    return nullptr;
  }
  t->format = format;
  t->type = type;
  t->width = width;
  t->height = height;
  // A combined format gets both aspect bits. Barriers and the view use this mask, and read-back
  // tests it to see which planes exist.
  t->aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT | (ImageTI(type).stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0)
                    : VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = t->image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = format;
  view.subresourceRange = {t->aspect, 0, 1, 0, 1};
  MetalCheck(vkCreateImageView(MetalGpu.device, &view, nullptr, &t->view));
  MetalAccount(t, depth ? METAL_DEPTH_STENCIL : METAL_RENDER_TARGETS, true, t->block.allocated, 0);
  return t;
}

void MetalDeleteTexture(MetalTexture* t) {
  if (!t) return;
  // The bookkeeping lets go of the texture while its handles and address are still valid.
  MetalForgetTarget(t);
  MetalForgetResource(t);
  vkDestroyImageView(MetalGpu.device, t->view, nullptr);
  if (t->alternate) {
    // The second view is forgotten under the address of its field, apart from the texture itself.
    MetalForgetResource(&t->alternate);
    vkDestroyImageView(MetalGpu.device, t->alternate, nullptr);
  }
  // The image goes after its views, and its memory block only after the image.
  vkDestroyImage(MetalGpu.device, t->image, nullptr);
  MetalFree(t->block);
  delete t;
}

void MetalTransition(VkCommandBuffer cmd, MetalTexture& t, VkImageLayout layout) {
  // An equal layout records no barrier at all, so two writes in the same layout are not ordered by
  // this call; such a caller needs MetalMemoryBarrier.
  if (t.layout == layout) return;
  VkImageMemoryBarrier2 b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  AccessFor(t.layout, b.srcStageMask, b.srcAccessMask);
  AccessFor(layout, b.dstStageMask, b.dstAccessMask);
  // A new texture starts in the undefined layout, and Vulkan may discard the contents on a
  // transition out of it.
  b.oldLayout = t.layout;
  b.newLayout = layout;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = t.image;
  // Covers all mips and layers because t.layout is a single value for the whole image.
  b.subresourceRange = {t.aspect, 0, t.levels, 0, t.layers};
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &b;
  vkCmdPipelineBarrier2(cmd, &dep);
  t.layout = layout;
}

// Counts calls of MetalHostReadBarrier; MetalMemoryBarrier leaves it alone even when given the
// same masks.
MetalHostReadBarrierLog MetalHostReadBarriers;

namespace {

VkMemoryBarrier2 MemoryBarrier(VkPipelineStageFlags2 src_stages, VkAccessFlags2 src_access,
                               VkPipelineStageFlags2 dst_stages, VkAccessFlags2 dst_access) {
  VkMemoryBarrier2 b{};
  b.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  b.srcStageMask = src_stages;
  b.srcAccessMask = src_access;
  b.dstStageMask = dst_stages;
  b.dstAccessMask = dst_access;
  return b;
}

void Record(VkCommandBuffer cmd, const VkMemoryBarrier2& b) {
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &b;
  vkCmdPipelineBarrier2(cmd, &dep);
}

}  // namespace

void MetalMemoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags2 src_stages, VkAccessFlags2 src_access,
                        VkPipelineStageFlags2 dst_stages, VkAccessFlags2 dst_access) {
  Record(cmd, MemoryBarrier(src_stages, src_access, dst_stages, dst_access));
}

void MetalHostReadBarrier(VkCommandBuffer cmd) {
  // The source is the copy stage alone, so writes by clears or draws are not made visible by this
  // barrier.
  const VkMemoryBarrier2 b = MemoryBarrier(VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                           VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
  Record(cmd, b);
  MetalHostReadBarriers.count++;
  // Taken from the barrier that was recorded, so the log cannot drift from the command buffer.
  MetalHostReadBarriers.last = {b.srcStageMask, b.srcAccessMask, b.dstStageMask, b.dstAccessMask};
}

// Bytes per texel of a plane as a buffer copy lays it out.
static int PlaneTexelSize(const MetalTexture& t, VkImageAspectFlagBits plane) {
  if (plane == VK_IMAGE_ASPECT_COLOR_BIT) return ImageTI(t.type).bytesPerPixel;
  // A buffer copy lays stencil out as one byte per texel, even when the image packs it with depth.
  if (plane == VK_IMAGE_ASPECT_STENCIL_BIT) return 1;
  switch (t.format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_D16_UNORM_S8_UINT: return 2;
    default: return 4;  // 24-bit depth in 32 bits, or 32-bit float
  }
}

bool MetalReadTexturePlane(MetalTexture& t, VkImageAspectFlagBits plane, std::vector<uint8_t>& bytes,
                           int& texel_size) {
  // A missing plane returns before either output is written; a failed staging buffer returns with
  // texel_size set and bytes unchanged.
  if (!(t.aspect & plane)) return false;
  texel_size = PlaneTexelSize(t, plane);
  // Widened before multiplying, so large sizes do not overflow int. A 640x480 plane of 32-bit
  // depth takes 640 * 480 * 4 = 1228800 bytes.
  uint64_t size = uint64_t(t.width) * t.height * uint64_t(texel_size);
  MetalBuffer* staging = MetalNewBuffer(size, nullptr, METAL_READBACK);
  if (!staging) return false;
  MetalFrameBegin();
  // Copies may not be recorded inside a pass.
  MetalEndPass();
  MetalFlushPendingClears();  // a clear still waiting for a pass belongs before the copy
  VkCommandBuffer cmd = MetalCommandBuffer();
  MetalTransition(cmd, t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  // Row length and image height stay 0, which tells Vulkan that the rows are tightly packed; the
  // size above counts on it.
  VkBufferImageCopy region{};
  // One aspect, mip 0 and layer 0: a buffer copy takes a single plane of a depth-stencil image at
  // a time.
  region.imageSubresource = {VkImageAspectFlags(plane), 0, 0, 1};
  region.imageExtent = {uint32_t(t.width), uint32_t(t.height), 1};
  vkCmdCopyImageToBuffer(cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->buffer, 1, &region);
  MetalHostReadBarrier(cmd);
  // The memcpy below is valid only once the GPU has finished the copy, so the flush has to come
  // first. The texture stays in the transfer-source layout, and the next transition starts from
  // there.
  MetalFlush();
  bytes.resize(size);
  memcpy(bytes.data(), MetalBufferContents(staging), size);
  MetalReleaseBuffer(staging);
  return true;
}

bool MetalReadTexture(MetalTexture& t, std::vector<uint8_t>& bytes) {
  if (t.aspect != VK_IMAGE_ASPECT_COLOR_BIT) return false;
  int texel_size = 0;
  return MetalReadTexturePlane(t, VK_IMAGE_ASPECT_COLOR_BIT, bytes, texel_size);
}

}  // namespace OV
