// The 2D zero texture: 1x1 RGBA8 whose four bytes are zero, what an empty
// material slot (and later an unbound shader image) samples.
#pragma once
#include "engine/gpu/metal_texture.h"

namespace OV {

MetalTexture* MetalZeroTexture();  // made on first use, its bytes uploaded before what follows
void MetalZeroTextureShutdown();

}  // namespace OV
