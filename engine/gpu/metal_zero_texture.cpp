/*
 * Makes each zero texture on first request and hands the same one back afterwards. The integer
 * texture is a bare MetalTexture cleared by recorded GPU commands, while the 2D, cube and 3D ones
 * are Image objects that supply their texture through MetalImageTexture. Both kinds are held in
 * file-level pointers without a lock. Shutdown frees them and nulls the pointers.
 */
#include "engine/gpu/metal_zero_texture.h"

#include "engine/base/exit.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/image/image.h"

namespace OV {

namespace {

Image* Zero[4] = {};  // 2D, integer (unused: images have no sampled integer mode), cube, 3D
MetalTexture* ZeroInteger = nullptr;

// R32_UINT, cleared on the GPU: the image modes hold no sampled integer texture.
MetalTexture* MakeInteger() {
  MetalTexture* t = new MetalTexture();
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R32_UINT;
  info.extent = {1, 1, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfer destination is what allows the clear below.
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (!MetalCreateImage(info, t->image, t->block)) {
    delete t;
    Exit("Metal zero texture allocation failed.");
  }
  t->format = info.format;
  t->type = IMAGE_I32;
  t->width = t->height = 1;
  t->aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = t->image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = info.format;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  MetalCheck(vkCreateImageView(MetalGpu.device, &view, nullptr, &t->view));
  MetalAccount(t, METAL_TEXTURES, true, t->block.allocated, 4);
  MetalFrameBegin();
  // An image clear is not allowed inside a pass.
  MetalEndPass();
  VkCommandBuffer cmd = MetalCommandBuffer();
  // The clear needs the transfer-destination layout. The second transition makes its write visible
  // to later commands and leaves the texture ready for sampling.
  MetalTransition(cmd, *t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkClearColorValue zero{};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cmd, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
  MetalTransition(cmd, *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  return t;
}

}  // namespace

MetalTexture* MetalZeroTexture(bool cube, bool integer, bool volume) {
  if (integer && (cube || volume)) Exit("Metal integer cube/volume resources are not implemented.");
  // Volume wins over cube, so a request for both gets the 3D texture; integer combined with either
  // has already ended the program.
  const int kind = volume ? 3 : cube ? 2 : integer ? 1 : 0;
  if (kind == 1) {
    if (!ZeroInteger) ZeroInteger = MakeInteger();
    return ZeroInteger;
  }
  if (!Zero[kind]) {
    Image* image = new Image();
    // Six faces of one 4-byte texel make 24 bytes; a 2D or 3D texture has a single texel and needs
    // just the first 4.
    const uint8_t bytes[6 * 4] = {};  // every face of the cube
    const void* data[1] = {bytes};
    const int type = IMAGE_R8G8B8A8;
    const int mode = kind == 3 ? IMAGE_3D : kind == 2 ? IMAGE_CUBE : IMAGE_2D;
    if (!image->createEx(1, 1, 1, type, mode, 1, 1, data)) {
      delete image;
      Exit("Metal zero texture allocation failed.");
    }
    Zero[kind] = image;
    MetalFrameBegin();  // encodes its upload now, ahead of any use
  }
  return MetalImageTexture(*Zero[kind]);
}

// MetalDeleteTexture destroys at once, so the GPU must be done with the integer texture by now. It
// accepts null, which covers a run that never asked for one.
void MetalZeroTextureShutdown() {
  MetalDeleteTexture(ZeroInteger);
  ZeroInteger = nullptr;
  for (Image*& z : Zero) {
    delete z;
    z = nullptr;
  }
}

}  // namespace OV
