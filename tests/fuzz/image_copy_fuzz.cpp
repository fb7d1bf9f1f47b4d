// Copy and resize over every filter and copy flag, and the transforms: a soft
// image from the payload copied into any size, type, depth and mip count. A
// copy that works has the size asked for and every byte readable; one that
// fails leaves the source as it was.
#include "image_ops.h"

using namespace OV;
using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  ov_fuzz::Bytes in{data, size};
  int type = in.pick(ov_fuzz::PlainTypes);
  int w = 1 + in.u8() % 48, h = 1 + in.u8() % 48, d = 1 + in.u8() % 3;
  int mips = 1 + in.u8() % 4;
  int dw = int(in.u8() % 66) - 1, dh = int(in.u8() % 66) - 1, dd = int(in.u8() % 4) - 1;
  int dtype = in.u8() & 1 ? -1 : in.pick(ov_fuzz::PlainTypes);
  int dmips = int(in.u8() % 6) - 1;
  ImageFilter filter = in.pick(ov_fuzz::Filters), mip_filter = in.pick(ov_fuzz::Filters);
  uint32_t flags = in.u8();
  uint8_t ops = in.u8();

  Image src;
  if (!ov_fuzz::FromPayload(src, in, type, w, h, d, IMAGE_SOFT, mips)) return 0;
  uint32_t before = ov_fuzz::TouchPixels(src);
  Image dest;
  if (src.copy(dest, dw, dh, dd, dtype, IMAGE_SOFT, dmips, filter, flags, mip_filter)) {
    Require(dest.is() && dest.soft());
    if (dw > 0) Require(dest.w() == dw);
    if (dh > 0) Require(dest.h() == dh);
    ov_fuzz::TouchPixels(dest);
  }
  Require(ov_fuzz::TouchPixels(src) == before);

  // The transforms, each on its own copy of the source.
  Image work;
  if (!src.copy(work, -1, -1, -1, -1, IMAGE_SOFT, -1, FILTER_NO_STRETCH, 0)) return 0;
  switch (ops % 8) {
    case 0: work.downSample(filter, flags); break;
    case 1: work.updateMipMaps(filter, flags); break;
    case 2: work.mirrorX() && work.mirrorY(); break;
    case 3: work.rotateLeft() && work.rotate180(); break;
    case 4: work.fillTransparent(flags & 1, float(ops) / 64); break;
    case 5: {
      Image cut;
      if (src.crop(cut, int(ops >> 3) - 8, -2, w + 3, h / 2 + 1)) ov_fuzz::TouchPixels(cut);
      break;
    }
    case 6: {
      Image mip;
      if (src.extractMipMap(mip, IMAGE_R8G8B8A8, ops % 4, 0, filter, flags)) ov_fuzz::TouchPixels(mip);
      break;
    }
    case 7: work.rotateRight(); break;
  }
  if (work.is()) ov_fuzz::TouchPixels(work);
  return 0;
}
