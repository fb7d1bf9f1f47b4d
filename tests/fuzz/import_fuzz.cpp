// Import by content with a size cap: every reader in turn over the same
// bytes, then the conversion to the wished type, mode and mips. The wish and
// the cap come from the input's length, so any file fits as it stands. A
// failed import leaves the image empty; a good one is inside the cap and of
// the wished type.
#include "picture_check.h"

using namespace OV;
using ov_fuzz::Require;

namespace {

struct Wish {
  int type, mode, mips;
};
const Wish Wishes[] = {{0, IMAGE_SOFT, -1},           {IMAGE_R8G8B8A8, IMAGE_SOFT, 1},
                       {IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 0}, {IMAGE_F32_4, IMAGE_SOFT, 1},
                       {IMAGE_BC1, IMAGE_SOFT, 1},   {IMAGE_BC3, IMAGE_SOFT, 0},
                       {IMAGE_BC5, IMAGE_SOFT, 1},   {IMAGE_R8, IMAGE_SOFT, 2},
                       {0, IMAGE_SOFT_CUBE, 1},      {IMAGE_L8A8, IMAGE_SOFT, -1}};
const ImageSizeCap Caps[] = {{}, {64, 64, 4096}, {1024, 16, 1 << 14}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  const Wish& wish = Wishes[size % 10];
  const ImageSizeCap& cap = Caps[(size / 10) % 3];
  File f(data, int(size));
  Image img;
  bool ok = img.import(f, wish.type, wish.mode, wish.mips, cap);
  if (ok && wish.mode == IMAGE_SOFT_CUBE) {
    Require(img.cube() && img.w() == img.h());
    ov_fuzz::TouchPixels(img);
    return 0;
  }
  ov_fuzz::CheckRead(img, ok, cap);
  if (ok && wish.type > 0) Require(img.type == wish.type);
  return 0;
}
