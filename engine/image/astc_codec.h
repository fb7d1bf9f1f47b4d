// ASTC decoding through astc-encoder (2D blocks, LDR profiles) into 8-bit RGBA.
#pragma once

namespace OV {

class Image;

// Every level, face and slice of an ASTC src into dest (created as R8G8B8A8 or
// its sRGB twin when it has no type; else the same size). Levels of 4096
// blocks or more are decoded on the image worker pool.
bool DecompressASTC(const Image& src, Image& dest, int max_mips);

}  // namespace OV
