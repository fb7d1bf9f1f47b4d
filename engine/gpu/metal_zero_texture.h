// The zero textures: 1x1 textures whose every byte is zero, what an unbound
// shader image and an empty material slot sample: 2D RGBA8, 2D R32 integer,
// cube RGBA8 (six faces) and 3D RGBA8.
#pragma once
#include "engine/gpu/metal_texture.h"

namespace OV {

// Made on first use, its bytes uploaded before what follows. Integer with cube
// or volume ends the program.
MetalTexture* MetalZeroTexture(bool cube = false, bool integer = false, bool volume = false);
void MetalZeroTextureShutdown();

}  // namespace OV
