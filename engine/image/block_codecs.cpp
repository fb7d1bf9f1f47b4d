// The block codecs the conversions and pixel reads call: one 4x4 block of any
// BC or ETC/EAC type in its decoder's layout, BC1-BC5 encoding, and the ASTC
// and PVRTC image decoders.
#include "engine/image/astc_codec.h"
#include "engine/image/bc_codec.h"
#include "engine/image/etc_codec.h"
#include "engine/image/image_codec.h"
#include "engine/image/pvrtc_codec.h"

namespace OV {

namespace {

// Gathers the block codecs behind one table of function pointers. For decoding, the image type
// alone selects the function that unpacks a single block into out, so the caller must provide room
// for that type's layout. sRGB types share the decoder of their plain twin, which leaves the gamma
// curve to the caller. A type without a case returns false with out untouched.
bool DecodeImageBlock(int type, const uint8_t* block, uint8_t* out, int pitch) {
  switch (type) {
    case IMAGE_BC1: case IMAGE_BC1_SRGB: DecompressBlockBC1(block, out, pitch); return true;
    case IMAGE_BC2: case IMAGE_BC2_SRGB: DecompressBlockBC2(block, out, pitch); return true;
    case IMAGE_BC3: case IMAGE_BC3_SRGB: DecompressBlockBC3(block, out, pitch); return true;
    case IMAGE_BC4: DecompressBlockBC4(block, out, pitch); return true;
    case IMAGE_BC4_SIGN: DecompressBlockBC4S(block, out, pitch); return true;
    case IMAGE_BC5: DecompressBlockBC5(block, out, pitch); return true;
    case IMAGE_BC5_SIGN: DecompressBlockBC5S(block, out, pitch); return true;
    case IMAGE_BC6: DecompressBlockBC6H(block, out, pitch); return true;
    case IMAGE_BC7: case IMAGE_BC7_SRGB: DecompressBlockBC7(block, out, pitch); return true;
    case IMAGE_ETC1: DecompressBlockETC1(block, out, pitch); return true;
    case IMAGE_ETC2_RGB: case IMAGE_ETC2_RGB_SRGB: DecompressBlockETC2RGB(block, out, pitch); return true;
    case IMAGE_ETC2_RGBA1: case IMAGE_ETC2_RGBA1_SRGB: DecompressBlockETC2RGBA1(block, out, pitch); return true;
    case IMAGE_ETC2_RGBA: case IMAGE_ETC2_RGBA_SRGB: DecompressBlockETC2RGBA(block, out, pitch); return true;
    case IMAGE_ETC2_R: DecompressBlockETC2R(block, out, pitch); return true;
    case IMAGE_ETC2_R_SIGN: DecompressBlockETC2RS(block, out, pitch); return true;
    case IMAGE_ETC2_RG: DecompressBlockETC2RG(block, out, pitch); return true;
    case IMAGE_ETC2_RG_SIGN: DecompressBlockETC2RGS(block, out, pitch); return true;
    default: return false;
  }
}

// The table entry takes just the two images, and a function pointer carries no default arguments,
// so this wrapper supplies CompressBC's default thread limit.
bool CompressBCAllThreads(const Image& src, Image& dest) { return CompressBC(src, dest); }

}  // namespace

// Filled by position, so the order must match the members of ImageBlockCodecs. The ASTC and PVRTC
// decoders go in directly, without a wrapper.
ImageBlockCodecs BlockCodecs = {DecodeImageBlock, CompressBCAllThreads, DecompressASTC, DecompressPVRTC};

}  // namespace OV
