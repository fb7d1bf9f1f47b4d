#include "engine/gpu/metal_zero_texture.h"

#include "engine/base/exit.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/image/image.h"

namespace OV {

namespace {

Image* Zero = nullptr;

}  // namespace

MetalTexture* MetalZeroTexture() {
  if (!Zero) {
    Zero = new Image();
    const uint8_t bytes[4] = {};
    const void* data[1] = {bytes};
    if (!Zero->createEx(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data)) Exit("No Metal device available.");
    MetalFrameBegin();  // encodes its upload now, ahead of any use
  }
  return MetalImageTexture(*Zero);
}

void MetalZeroTextureShutdown() {
  delete Zero;
  Zero = nullptr;
}

}  // namespace OV
