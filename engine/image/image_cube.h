// Whole-image steps of the conversion: a cube laid out as a 6:1 strip, a cube
// built from a flat image, and block-compressed images decoded.
#pragma once
#include <cstdint>

#include "engine/image/image.h"

namespace OV {

// Strip position n (0 at the left) holds face StripFaces[n]: -X, +Z, +X, -Z, -Y, +Y.
inline constexpr int StripFaces[6] = {1, 4, 0, 5, 3, 2};

bool CubeToStrip(Image& dest, const Image& cube, int type = -1);
bool ImageToCube(Image& dest, const Image& src, int layout = -1, int face_size = -1, int type = -1, int mode = -1,
                 int mips = -1, ImageFilter filter = FILTER_BEST, uint32_t copy_flags = 0);
bool DecompressImage(const Image& src, Image& dest, int max_mips = INT32_MAX);

}  // namespace OV
