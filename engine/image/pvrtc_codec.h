// PVRTC1 (2 and 4 bits per pixel) decoding of whole levels into 8-bit RGBA.
#pragma once

namespace OV {

class Image;

// Every level, face and slice of a PVRTC src into dest (created as R8G8B8A8 or
// its sRGB twin when it has no type; else the same size). Levels decode at
// their padded size; a destination of another layout gets them resampled.
bool DecompressPVRTC(const Image& src, Image& dest, int max_mips);

}  // namespace OV
