// Whole-image mip operations: one mip and face taken out or put back (with
// conversion), halving, clearing.
#include <cstring>

#include "engine/image/image_data.h"
#include "engine/image/image.h"

namespace OV {

bool Image::extractMipMap(Image& dest, int t, int mip, int face, ImageFilter filter, uint32_t flags) const {
  if (mip < 0 || mip >= mips || face < 0 || face >= faces()) return false;
  VecI s = mipSize(mip);
  Image out;
  if (!out.createEx(s.x, s.y, s.z, hwType, IMAGE_SOFT, 1, 1, nullptr)) return false;
  Image& src = const_cast<Image&>(*this);  // locking changes only the lock state
  if (!src.lockRead(mip, face)) return false;
  CopyImageData(src.lockData, LockedLayout(src), out.data, TypeLayout(out.hwSize.x, out.hwSize.y, out.hwSize.z, 0, out.hwType));
  src.unlock();
  // The result is built apart and swapped in only after the unlock, so an earlier failure leaves
  // dest untouched.
  dest.swap(out);
  // With t zero or negative the texels keep this image's hwType; filter and flags matter only to
  // the conversion below.
  if (t <= 0) return true;
  return dest.copy(dest, -1, -1, -1, t, -1, -1, filter, flags, FILTER_BEST);
}

bool Image::injectMipMap(const Image& src, int mip, int face, ImageFilter filter, uint32_t flags) {
  if (mip < 0 || mip >= mips || face < 0 || face >= faces()) return false;
  VecI s = mipSize(mip);
  Image converted;
  const Image* from = &src;
  // The raw copy below needs equal size and hwType, so a mismatch goes through a soft copy first;
  // so does injecting an image into itself, which would otherwise lock it twice at once.
  if (src.size != s || &src == this || src.hwType != hwType) {
    src.copy(converted, s.x, s.y, s.z, hwType, IMAGE_SOFT, 1, filter, flags | IC_EXACT_TYPE, FILTER_BEST);
    from = &converted;
  }
  Image& f = const_cast<Image&>(*from);
  if (!lock(LOCK_WRITE, mip, face)) return false;
  if (!f.lockRead()) {
    // The target is already locked here and must be released before leaving.
    unlock();
    return false;
  }
  CopyImageData(f.lockData, LockedLayout(f), lockData, LockedLayout(*this));
  f.unlock();
  unlock();
  return true;
}

bool Image::clear() {
  if (!waitStream()) return false;
  if (IsSoft(mode)) {
    if (data) memset(data, 0, memUsage());
    bumpStamp();
    return true;
  }
  bool ok = true;
  for (int m = 0; m < mips; m++)
    for (int f = 0; f < faces(); f++) {
      if (!lock(LOCK_WRITE, m, f)) {
        // A failed lock is remembered but does not stop the loop: the other mips and faces are
        // still tried.
        ok = false;
        continue;
      }
      memset(lockData, 0, size_t(pitch2) * size_t(lockSize.z));
      unlock();
    }
  return ok;
}

bool Image::downSample(ImageFilter filter, uint32_t flags) {
  if (size.x <= 1 && size.y <= 1 && size.z <= 1) return true;
  // Integer halving that stops at 1: 5 x 1 x 1 becomes 2 x 1 x 1.
  auto half = [](int v) { return v / 2 < 1 ? 1 : v / 2; };
  return copy(*this, half(size.x), half(size.y), half(size.z), -1, -1, mips, filter, flags, FILTER_BEST);
}

}  // namespace OV
