// Crop, mirror, quarter turns and the filling of fully transparent pixels.
// Each works on an uncompressed copy when the image is block-compressed,
// rebuilds the mips and converts back to the image's logical type and mode;
// the result replaces the target only when every step succeeded.
#include "engine/image/image.h"

namespace OV {
namespace {

// The image itself, or its decoded one-mip twin when block-compressed.
const Image* Uncompressed(const Image& image, Image& temp) {
  // The result points at the image itself or at temp, so temp must outlive its use.
  if (!image.compressed()) return &image;
  if (!image.copy(temp, -1, -1, -1, ImageTypeUncompressed(image.hwType), IMAGE_SOFT, 1, FILTER_BEST, 0)) return nullptr;
  return &temp;
}

// One pixel from s (x, y, z) to d (dx, dy, dz) without changing its meaning.
void MovePixel(const Image& s, int x, int y, int z, Image& d, int dx, int dy, int dz) {
  // Up to four bytes fit the integer pixel value, and moving it keeps the exact bits, which needs
  // the same hardware type on both sides; wider pixels go through floats.
  if (s.bytesPerPixel > 4) {
    if (ImageTI(s.hwType).channels > 1) d.setColorVec3D(dx, dy, dz, s.colorF3D(x, y, z));
    else d.setColorF3D(dx, dy, dz, s.getColorF3D(x, y, z));
    return;
  }
  d.setPixelBits3D(dx, dy, dz, s.getPixelBits3D(x, y, z));
}

// Rebuilds the mips of work, converts it to like's logical type and mode and
// puts it into dest.
bool Finish(Image& work, const Image& like, int mips, Image& dest) {
  work.unlock();
  work.updateMipMaps(FILTER_BEST, 0, 0);
  // dest is touched after the conversion succeeded, so a failure here leaves it as it was. It may
  // be the same object as `like`, whose type and mode are read before the swap.
  if (!work.copy(work, -1, -1, -1, like.type, like.mode, mips, FILTER_BEST, 0, FILTER_BEST)) return false;
  dest.swap(work);
  return true;
}

}  // namespace

bool Image::crop(Image& dest, int x, int y, int w, int h, const Color* fill) const {
  return crop3D(dest, x, y, 0, w, h, size.z, fill);
}

bool Image::crop3D(Image& dest, int x, int y, int z, int w, int h, int d, const Color* fill) const {
  // An empty box or an empty source empties dest and counts as success.
  if (w < 1 || h < 1 || d < 1 || !is()) {
    dest.del();
    return true;
  }
  if (&dest == this && x == 0 && y == 0 && z == 0 && size == VecI(w, h, d)) return true;
  Image decoded;
  const Image* s = Uncompressed(*this, decoded);
  if (!s) return false;
  // The cropped size may hold another number of levels than the source, so the count is not
  // carried over: 0 for a mipped source, 1 otherwise.
  int mip_count = mips >= 2 ? 0 : 1;
  Image out;
  if (!out.create(w, h, d, s->hwType, AsSoft(mode), mip_count, false)) return false;
  Image& src = const_cast<Image&>(*s);
  if (!src.lockRead()) return false;
  out.lock(LOCK_WRITE);
  for (int k = 0; k < d; k++)
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        int sx = x + i, sy = y + j, sz = z + k;
        // The box may reach outside the image. As unsigned, -1 becomes 4294967295 and fails the
        // same test as a too large value: with x = -2, columns 0 and 1 are outside and column 2
        // reads source column 0. Outside pixels are not written when fill is null.
        bool inside = unsigned(sx) < unsigned(src.lockSize.x) && unsigned(sy) < unsigned(src.lockSize.y) &&
                      unsigned(sz) < unsigned(src.lockSize.z);
        if (inside) MovePixel(src, sx, sy, sz, out, i, j, k);
        else if (fill) out.setColor3D(i, j, k, *fill);
      }
  src.unlock();
  return Finish(out, *this, mip_count, dest);
}

// op: 0 mirrorX, 1 mirrorY, 2 rotate180, 3 rotateLeft, 4 rotateRight
bool Image::transform(int op) {
  if (!is()) return true;
  Image decoded;
  const Image* s = Uncompressed(*this, decoded);
  if (!s) return false;
  int W = size.x, H = size.y, D = size.z;
  // Quarter turns exchange width and height. The largest side stays the same, so the old mip count
  // still fits.
  bool turn = op >= 3;
  Image out;
  if (!out.create(turn ? H : W, turn ? W : H, D, s->hwType, AsSoft(mode), mips, false)) return false;
  Image& src = const_cast<Image&>(*s);
  if (!src.lockRead()) return false;
  out.lock(LOCK_WRITE);
  bool high = ImageTI(s->hwType).highPrecision;
  for (int z = 0; z < D; z++)
    for (int y = 0; y < out.size.y; y++)
      for (int x = 0; x < out.size.x; x++) {
        int sx, sy;
        // Works backwards, from the target pixel to its source. rotateLeft turns 4 x 2 into 2 x 4,
        // and target (0, 0) reads sx = 4 - 1 - 0 = 3, sy = 0: the upper right corner moves to the
        // upper left.
        switch (op) {
          case 0: sx = W - 1 - x; sy = y; break;
          case 1: sx = x; sy = H - 1 - y; break;
          case 2: sx = W - 1 - x; sy = H - 1 - y; break;
          case 3: sx = W - 1 - y; sy = x; break;
          default: sx = y; sy = H - 1 - x; break;
        }
        if (high) out.setColorVec3D(x, y, z, src.colorF3D(sx, sy, z));
        else out.setColor3D(x, y, z, src.getColor3D(sx, sy, z));
      }
  src.unlock();
  return Finish(out, *this, mips, *this);
}

bool Image::mirrorX() { return transform(0); }
bool Image::mirrorY() { return transform(1); }
bool Image::rotate180() { return transform(2); }
bool Image::rotateLeft() { return transform(3); }
bool Image::rotateRight() { return transform(4); }

bool Image::fillTransparent(bool clamp, float amount) {
  if (!ImageTI(type).a || TotalMipMaps(size.x, size.y, size.z) <= 1) return true;
  Image temp;
  bool in_place = ImageTI(hwType).highPrecision && !compressed();
  if (!in_place && !copy(temp, -1, -1, -1, IMAGE_F32_4, IMAGE_SOFT, 1, FILTER_BEST, IC_IGNORE_GAMMA)) return false;
  Image& work = in_place ? *this : temp;

  // Reduced copies, largest first, each from the one before.
  int levels = TotalMipMaps(size.x, size.y, size.z) - 1;
  uint32_t reduce_flags = IC_ALPHA_WEIGHT | IC_IGNORE_GAMMA | IC_PURE_ALPHA_WEIGHT | (clamp ? 0u : uint32_t(IC_WRAP));
  Image* reduced = new Image[levels];
  bool ok = true;
  // An 8 x 8 image gets three copies: 4 x 4, 2 x 2 and 1 x 1.
  for (int k = 0; k < levels && ok; k++) {
    const Image& from = k ? reduced[k - 1] : work;
    ok = from.copy(reduced[k], size.x >> (k + 1), size.y >> (k + 1), size.z >> (k + 1), IMAGE_F32_4, IMAGE_SOFT, 1,
                   FILTER_CUBIC_FAST_SMOOTH, reduce_flags, FILTER_BEST);
  }
  if (ok && work.lock(LOCK_READ_WRITE)) {
    for (int k = 0; k < levels; k++) reduced[k].lockRead();
    for (int y = 0; y < work.lockSize.y; y++)
      for (int x = 0; x < work.lockSize.x; x++) {
        Vec4 c = work.colorF(x, y);
        if (c.w != 0) continue;
        // The largest copy is asked first, so the colour comes from close by. Where a copy has
        // alpha 0 the next smaller one, which covers a wider area, is tried; if none has alpha
        // there, the pixel stays unchanged.
        for (int k = 0; k < levels; k++) {
          const Image& r = reduced[k];
          // Maps pixel centres: x = 5 of 8 gives 5.5 * 4 / 8 - 0.5 = 2.25 in a copy 4 wide.
          float rx = (x + 0.5f) * r.lockSize.x / work.lockSize.x - 0.5f;
          float ry = (y + 0.5f) * r.lockSize.y / work.lockSize.y - 0.5f;
          Vec4 s = r.colorLinearFloat4(clamp, rx, ry);
          if (s.w == 0) continue;
          // Below 1, amount blends: 0.25 goes a quarter of the way to the found colour. The alpha
          // written stays 0.
          Vec rgb = amount < 1 ? c.xyz() + (s.xyz() - c.xyz()) * amount : s.xyz();
          work.setColorVec(x, y, Vec4(rgb, 0));
          break;
        }
      }
    for (int k = 0; k < levels; k++) reduced[k].unlock();
    work.unlock();
  } else {
    ok = false;
  }
  delete[] reduced;
  if (!ok) return false;
  uint32_t wrap = clamp ? 0u : uint32_t(IC_WRAP);
  // When working in place, the smaller mips still hold the old colours and must be rebuilt from
  // the filled one.
  work.updateMipMaps(FILTER_BEST, IC_ALPHA_WEIGHT | wrap, 0);
  if (in_place) return true;
  return work.copy(*this, -1, -1, -1, type, mode, mips, FILTER_BEST, IC_ALPHA_WEIGHT | IC_IGNORE_GAMMA | wrap, FILTER_BEST);
}

}  // namespace OV
