// The block codecs through the image object. Decoding: the payload is the
// blocks of a soft image of a BC, ETC/EAC, PVRTC or ASTC type, converted into
// an uncompressed type and decoded whole. Encoding: the payload is the texels
// of an 8-bit or float image (any bit pattern, so NaN and Inf too), encoded
// into BC1-BC5 and decoded back. A conversion that fails leaves its
// destination empty; one that works has the size and type asked for.
#include "engine/image/image_cube.h"
#include "fuzz_bytes.h"
#include "picture_check.h"

using namespace OV;
using ov_fuzz::Require;

namespace {

const ImageType Compressed[] = {
    IMAGE_BC1, IMAGE_BC1_SRGB, IMAGE_BC2, IMAGE_BC3, IMAGE_BC4, IMAGE_BC4_SIGN, IMAGE_BC5, IMAGE_BC5_SIGN,
    IMAGE_BC6, IMAGE_BC7, IMAGE_BC7_SRGB, IMAGE_ETC1, IMAGE_ETC2_R, IMAGE_ETC2_R_SIGN, IMAGE_ETC2_RG,
    IMAGE_ETC2_RG_SIGN, IMAGE_ETC2_RGB, IMAGE_ETC2_RGB_SRGB, IMAGE_ETC2_RGBA1, IMAGE_ETC2_RGBA,
    IMAGE_PVRTC1_2, IMAGE_PVRTC1_4, IMAGE_PVRTC1_4_SRGB, IMAGE_ASTC_4X4, IMAGE_ASTC_5X4, IMAGE_ASTC_6X6,
    IMAGE_ASTC_8X5, IMAGE_ASTC_8X8_SRGB};

const ImageType EncoderSources[] = {IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8, IMAGE_R8G8, IMAGE_R8,
                                    IMAGE_R8G8B8A8_SIGN, IMAGE_R8G8_SIGN, IMAGE_L8A8, IMAGE_F32,
                                    IMAGE_F32_2, IMAGE_F32_3, IMAGE_F32_4, IMAGE_F16_4, IMAGE_F32_4_SRGB,
                                    IMAGE_R11G11B10F, IMAGE_R9G9B9E5F, IMAGE_R10G10B10A2};

const ImageType Encoded[] = {IMAGE_BC1, IMAGE_BC1_SRGB, IMAGE_BC2, IMAGE_BC2_SRGB, IMAGE_BC3,
                             IMAGE_BC3_SRGB, IMAGE_BC4, IMAGE_BC4_SIGN, IMAGE_BC5, IMAGE_BC5_SIGN};

// Every uncompressed type a conversion may be asked for.
ImageType Uncompressed(uint8_t pick) {
  for (int i = 0; i < IMAGE_TYPE_NUM; i++) {
    int t = (pick + i) % IMAGE_TYPE_NUM;
    if (t != IMAGE_NONE && t != IMAGE_UNUSED_73 && !ImageTI(t).compressed && !IsDepth(t)) return ImageType(t);
  }
  return IMAGE_R8G8B8A8;
}

void CheckCopy(const Image& src, Image& dest, int type, uint32_t flags) {
  bool ok = src.copy(dest, -1, -1, -1, type, IMAGE_SOFT, -1, FILTER_BEST, flags);
  if (!ok) return;
  Require(dest.is() && dest.w() == src.w() && dest.h() == src.h() && dest.type == type);
  ov_fuzz::TouchPixels(dest);
}

// The payload as a soft image of type: w x h with mips, only when it holds
// every byte (of the stored size, padded as the type pads it).
bool FromPayload(Image& img, ov_fuzz::Bytes& in, int type, int w, int h, int mips) {
  int pw = PaddedWidth(w, h, 0, type), ph = PaddedHeight(w, h, 0, type);
  uint64_t need = ImageSize64(pw, ph, 1, type, IMAGE_SOFT, mips);
  if (need == 0 || need > in.left()) return false;
  const void* mip_data[16];
  for (int m = 0; m < mips; m++) mip_data[m] = in.rest() + ImageMipOffset(pw, ph, 1, type, IMAGE_SOFT, mips, m);
  return img.createEx(w, h, 1, type, IMAGE_SOFT, mips, 1, mip_data);
}

void Decode(ov_fuzz::Bytes& in) {
  int type = in.pick(Compressed);
  int w = 1 + in.u8() % 40, h = 1 + in.u8() % 40;
  int mips = 1 + in.u8() % 3;
  int dest_type = Uncompressed(in.u8());
  uint32_t flags = in.u8() & (IC_CONVERT_GAMMA | IC_IGNORE_GAMMA | IC_ALPHA_WEIGHT);
  if (mips > TotalMipMaps(w, h)) mips = TotalMipMaps(w, h);
  Image src;
  if (!FromPayload(src, in, type, w, h, mips)) return;
  Image dest, whole;
  CheckCopy(src, dest, dest_type, flags);
  if (DecompressImage(src, whole)) {
    Require(whole.is() && !whole.compressed() && whole.w() == w && whole.h() == h);
    ov_fuzz::TouchPixels(whole);
  }
  // Per-pixel reads of the blocks, inside and just outside.
  if (src.lockRead()) {
    for (int y = -1; y <= h; y++)
      for (int x = -1; x <= w; x++) (void)src.colorF(x, y);
    src.unlock();
  }
}

void Encode(ov_fuzz::Bytes& in) {
  int type = in.pick(EncoderSources);
  int w = 1 + in.u8() % 24, h = 1 + in.u8() % 24;
  int bc = in.pick(Encoded);
  uint32_t flags = in.u8() & (IC_CONVERT_GAMMA | IC_IGNORE_GAMMA);
  Image src;
  if (!FromPayload(src, in, type, w, h, 1)) return;
  Image encoded, back;
  CheckCopy(src, encoded, bc, flags);
  if (!encoded.is()) return;
  CheckCopy(encoded, back, IMAGE_F32_4, 0);
  Require(back.is());  // what the encoder wrote always decodes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  ov_fuzz::Bytes in{data, size};
  if (in.u8() & 1) Encode(in);
  else Decode(in);
  return 0;
}
