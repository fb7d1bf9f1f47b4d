// Pieces shared by the conversion targets: the types and filters they pick
// from and the soft image made from the payload.
#pragma once
#include <cstring>

#include "fuzz_bytes.h"
#include "picture_check.h"

namespace ov_fuzz {

inline const OV::ImageType PlainTypes[] = {
    OV::IMAGE_R8G8B8A8, OV::IMAGE_R8G8B8A8_SRGB, OV::IMAGE_R8G8B8, OV::IMAGE_R8G8, OV::IMAGE_R8,
    OV::IMAGE_A8,       OV::IMAGE_L8A8,          OV::IMAGE_I16,    OV::IMAGE_F16, OV::IMAGE_F32,
    OV::IMAGE_F16_4,    OV::IMAGE_F32_3,         OV::IMAGE_F32_4,  OV::IMAGE_B5G6R5, OV::IMAGE_B4G4R4A4,
    OV::IMAGE_R10G10B10A2, OV::IMAGE_R11G11B10F, OV::IMAGE_BC1,    OV::IMAGE_BC3, OV::IMAGE_BC7};

inline const OV::ImageFilter Filters[] = {
    OV::FILTER_NEAREST,           OV::FILTER_LINEAR,       OV::FILTER_CUBIC_FAST,
    OV::FILTER_CUBIC_FAST_SMOOTH, OV::FILTER_CUBIC_FAST_MEDIUM, OV::FILTER_CUBIC_FAST_SHARP,
    OV::FILTER_CUBIC_PLUS,        OV::FILTER_CUBIC_PLUS_SHARP,  OV::FILTER_BEST,
    OV::FILTER_NO_STRETCH};

// The payload as a soft image of the given mode: only when it holds every byte.
inline bool FromPayload(OV::Image& img, Bytes& in, int type, int w, int h, int d, int mode, int mips) {
  if (mips > OV::TotalMipMaps(w, h, d)) mips = OV::TotalMipMaps(w, h, d);
  uint64_t need = OV::ImageSize64(w, h, d, type, mode, mips);
  if (need == 0 || need > in.left()) return false;
  if (!img.create(w, h, d, type, mode, mips, false)) return false;
  const uint8_t* from = in.rest();
  for (int f = 0; f < img.faces(); f++)
    for (int m = 0; m < img.mips; m++) {
      if (!img.lock(OV::LOCK_WRITE, m, f)) return false;
      int rows = OV::ImageRows(img.hwSize.x, img.hwSize.y, m, img.hwType);
      for (int z = 0; z < img.ld(); z++)
        for (int y = 0; y < rows; y++, from += img.pitch)
          if (from + img.pitch <= in.rest() + in.left())
            std::memcpy(img.lockData + int64_t(z) * img.pitch2 + int64_t(y) * img.pitch, from, img.pitch);
      img.unlock();
    }
  return true;
}

}  // namespace ov_fuzz
