// Entry points of the block codecs (block_codecs.cpp binds the engine's own):
// the BC and ETC/EAC block decoder, the BC1-BC5 encoder, and the ASTC and PVRTC
// image decoders. Tests may swap one for a stand-in. With an entry unset,
// per-pixel reads of those types give zero and every conversion that needs it
// fails with a log line naming what is missing.
#pragma once
#include <cstdint>

#include "engine/image/image_type.h"

namespace OV {

class Image;

struct ImageBlockCodecs {
  // One 4x4 block of a BC or ETC/EAC type into 16 texels of DecodedBlockType,
  // rows pitch bytes apart.
  bool (*decodeBlock)(int type, const uint8_t* block, uint8_t* out, int pitch) = nullptr;
  bool (*compressBC)(const Image& src, Image& dest) = nullptr;  // dest hardware types BC1..BC5_SIGN
  bool (*decompressASTC)(const Image& src, Image& dest, int max_mips) = nullptr;
  bool (*decompressPVRTC)(const Image& src, Image& dest, int max_mips) = nullptr;
};
extern ImageBlockCodecs BlockCodecs;

// What the decoder of a block type writes: F16_3 for BC6, the signed one- and
// two-channel types for the signed ones, else R8G8B8A8 or its sRGB twin.
ImageType DecodedBlockType(int type);

// Logs once per missing entry point that a conversion needed it.
void ReportMissingCodec(const char* what);

}  // namespace OV
