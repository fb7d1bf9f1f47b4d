#include "engine/gpu/metal_zero_texture.h"

#include "engine/base/exit.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/image/image.h"

namespace OV {

namespace {

Image* Zero[4] = {};  // 2D, integer, cube, 3D

}  // namespace

MetalTexture* MetalZeroTexture(bool cube, bool integer, bool volume) {
  if (integer && (cube || volume)) Exit("Metal integer cube/volume resources are not implemented.");
  const int kind = volume ? 3 : cube ? 2 : integer ? 1 : 0;
  if (!Zero[kind]) {
    Image* image = new Image();
    const uint8_t bytes[6 * 4] = {};  // every face of the cube
    const void* data[1] = {bytes};
    const int type = kind == 1 ? IMAGE_I32 : IMAGE_R8G8B8A8;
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

void MetalZeroTextureShutdown() {
  for (Image*& z : Zero) {
    delete z;
    z = nullptr;
  }
}

}  // namespace OV
