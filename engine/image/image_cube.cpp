// Cube layouts and whole-image decoding: a cube laid out as one 6:1 strip, a
// cube built from a flat image (whole image per face, or six columns), and
// block-compressed images decoded through the block codecs.
#include <cstring>

#include "engine/image/image_codec.h"
#include "engine/image/image_cube.h"
#include "engine/image/image_data.h"
#include "engine/image/pixel.h"
#include "engine/math/half.h"

namespace OV {

// --- Cube to strip ---
bool CubeToStrip(Image& dest, const Image& cube, int type) {
  if (!IsCube(cube.mode) || !cube.is()) return false;
  // type matters only for a compressed cube, and only if it is itself uncompressed; otherwise the
  // strip keeps the cube's stored type.
  int t = cube.hwType;
  if (ImageTI(t).compressed)
    t = (type >= 1 && type < IMAGE_TYPE_NUM && !ImageTI(type).compressed) ? type : ImageTypeUncompressed(t);
  int c = cube.size.y;
  Image strip;
  if (!strip.create(6 * c, c, 1, t, IMAGE_SOFT, 1, true)) return false;
  if (!strip.lock(LOCK_WRITE)) return false;
  for (int n = 5; n >= 0; n--) {
    Image face;
    // Each face is extracted in the strip's own type so that its rows can be copied as bytes. With
    // 64-pixel faces of 4 bytes, position 2 starts 512 bytes into each row and receives face 0.
    if (!cube.extractMipMap(face, strip.hwType, 0, StripFaces[n], FILTER_BEST, 0) || !face.lockRead()) {
      strip.unlock();
      return false;
    }
    int bpp = strip.bytesPerPixel;
    for (int y = 0; y < c && y < face.lockSize.y; y++)
      memcpy(strip.lockData + size_t(y) * strip.pitch + size_t(n) * c * bpp, face.lockData + size_t(y) * face.pitch,
             size_t(c < face.lockSize.x ? c : face.lockSize.x) * bpp);
    face.unlock();
  }
  strip.unlock();
  // Swapping last leaves dest untouched on failure and lets dest be the cube itself.
  dest.swap(strip);
  return true;
}

// --- Flat image to cube ---
bool ImageToCube(Image& dest, const Image& src, int layout, int face_size, int type, int mode, int mips,
                 ImageFilter filter, uint32_t flags) {
  if (IsCube(src.mode) || !src.is()) return false;
  // A picture more than about 3.67 times as wide as high is taken as six columns: 384x64 gives 6.0
  // and layout 2, while 1024x512 gives 2.0 and goes whole onto each face.
  if (layout < 0) layout = float(src.size.x) / float(src.size.y) > 3.6666667f ? 2 : 0;
  int F = face_size >= 0 ? face_size : (layout == 1 ? src.size.x / 4 : src.size.y);
  if (F < 1) return false;
  int M = IsCube(mode) ? mode : (IsSoft(src.mode) ? IMAGE_SOFT_CUBE : IMAGE_CUBE);
  int n = mips >= 0 ? mips : (src.mips == 1 ? 1 : 0);
  int total = TotalMipMaps(F, F, 1);
  n = (n == 0 || n > total) ? total : n;
  bool blur = (flags & IC_BLUR_CUBE_MIPS) && n > 1;
  int T = type > 0 ? type : src.type;

  Image cube;
  int ct = blur ? ImageTypeUncompressed(T) : T;
  int cm = blur ? IMAGE_SOFT_CUBE : M;
  if (!cube.createEx(F, F, 1, ct, cm, n, 1, nullptr)) {
    if (flags & IC_EXACT_TYPE) return false;
    if (!cube.create(F, F, 1, ct, cm, n, true)) return false;
  }

  if (layout == 0) {
    for (int f = 5; f >= 0; f--)
      if (!cube.injectMipMap(src, 0, f, filter, flags)) return false;
  } else {
    Image flat_temp;
    const Image* flat = &src;
    // A sixth of the width need not fall on a block boundary, so a compressed source is
    // decompressed before it is cut.
    if (src.compressed()) {
      if (!src.copy(flat_temp, -1, -1, -1, ImageTypeUncompressed(src.type), IMAGE_SOFT, 1, FILTER_BEST, 0)) return false;
      flat = &flat_temp;
    }
    int W = flat->size.x, H = flat->size.y;
    // The inverse of StripFaces: sixth 5 goes to face 2 just as StripFaces[5] is 2. The two tables
    // must change together, or a cube turned into a strip and back would have its faces mixed up.
    static constexpr int columns[6][2] = {{5, 2}, {4, 3}, {3, 5}, {2, 0}, {1, 4}, {0, 1}};  // (sixths, face)
    for (const auto& col : columns) {
      Image part;
      // Multiplying before dividing spreads the rounding: at W = 100 the columns are 16 wide and
      // start at 0, 16, 33, 50, 66 and 83.
      if (!flat->crop(part, col[0] * W / 6, 0, W / 6, H) || !cube.injectMipMap(part, 0, col[1], filter, flags))
        return false;
    }
  }

  if (!blur) {
    // Only mip 0 has been filled so far; the rest are made from it.
    cube.updateMipMaps(FILTER_BEST, 0, 0);
    dest.swap(cube);
    return true;
  }
  if (!cube.blurCubeMips()) return false;
  return cube.copy(dest, -1, -1, -1, T, M, -1, filter, flags & ~uint32_t(IC_BLUR_CUBE_MIPS), FILTER_BEST);
}

// --- Whole-image decoding ---
namespace {

// The destination holds the decoder's own layout (either 8-bit RGBA twin for
// the colour decoders), so whole blocks may be written straight into its rows.
bool DirectLayout(const Image& d, int out_type) {
  auto same = [out_type](int t) {
    if (out_type == IMAGE_R8G8B8A8 || out_type == IMAGE_R8G8B8A8_SRGB)
      return t == IMAGE_R8G8B8A8 || t == IMAGE_R8G8B8A8_SRGB;
    return t == out_type;
  };
  return same(d.type) && same(d.hwType);
}

void WriteTexel(Image& d, int x, int y, int z, int out_type, const uint8_t* t) {
  if (out_type == IMAGE_F16_3) {
    uint16_t h[3];
    memcpy(h, t, 6);
    Vec4 c = {Half::FromBits(h[0]).toFloat(), Half::FromBits(h[1]).toFloat(), Half::FromBits(h[2]).toFloat(), 1};
    d.setColorVec3D(x, y, z, c);
    return;
  }
  // Maps -127..127 to -1..1. A byte of -128 would give about -1.008, so it is held at -1.
  auto sn = [](uint8_t b) { int8_t s = int8_t(b); return s < -126 ? -1.0f : s / 127.0f; };
  if (out_type == IMAGE_R8_SIGN) return d.setColorVec3D(x, y, z, Vec4(sn(t[0]), 0, 0, 1));
  if (out_type == IMAGE_R8G8_SIGN) return d.setColorVec3D(x, y, z, Vec4(sn(t[0]), sn(t[1]), 0, 1));
  d.setColor3D(x, y, z, Color(t[0], t[1], t[2], t[3]));
}

}  // namespace

// ASTC and PVRTC images go whole to their decoders; BC and ETC types are decoded here block by
// block. An empty dest is created with all the source's mips, even when max_mips lets fewer be
// filled. An existing dest must have the source's size but may have another type, and its texels
// are then converted one by one.
bool DecompressImage(const Image& src, Image& dest, int max_mips) {
  int st = src.hwType;
  if (IsASTC(st) || IsPVRTC(st)) {
    auto decoder = IsASTC(st) ? BlockCodecs.decompressASTC : BlockCodecs.decompressPVRTC;
    if (!decoder) {
      ReportMissingCodec(IsASTC(st) ? "ASTC decoding" : "PVRTC decoding");
      return false;
    }
    return decoder(src, dest, max_mips);
  }
  int out_type = DecodedBlockType(st);
  if (!out_type) return false;
  if (!BlockCodecs.decodeBlock) {
    ReportMissingCodec("BC and ETC block decoding");
    return false;
  }
  if (!dest.is() && !dest.create(src.size.x, src.size.y, src.size.z, out_type, AsSoft(src.mode), src.mips, true))
    return false;
  if (dest.size != src.size) return false;
  int n = src.mips < dest.mips ? src.mips : dest.mips;
  if (max_mips < n) n = max_mips;
  Image& s = const_cast<Image&>(src);
  bool direct = DirectLayout(dest, out_type);
  int obpp = ImageTI(out_type).bytesPerPixel, bb = ImageTI(st).blockBytes;
  for (int m = n - 1; m >= 0; m--)
    for (int f = dest.faces() - 1; f >= 0; f--) {
      if (!s.lockRead(m, f < s.faces() - 1 ? f : s.faces() - 1)) return false;
      if (!dest.lock(LOCK_WRITE, m, f)) {
        s.unlock();
        return false;
      }
      bool ok = true;
      int w = dest.lockSize.x, h = dest.lockSize.y;
      for (int z = 0; z < dest.lockSize.z && ok; z++)
        for (int by = 0; by * 4 < h && ok; by++)
          for (int bx = 0; bx * 4 < w && ok; bx++) {
            const uint8_t* block = s.lockData + size_t(z) * s.pitch2 + size_t(by) * s.pitch + size_t(bx) * bb;
            // A block that crosses the right or bottom edge cannot be written straight into the
            // rows, as it would run past them: in a 6x6 mip only the first block is whole.
            bool whole = bx * 4 + 4 <= w && by * 4 + 4 <= h;
            if (direct && whole) {
              uint8_t* out = dest.lockData + size_t(z) * dest.pitch2 + size_t(by) * 4 * dest.pitch + size_t(bx) * 4 * obpp;
              ok = BlockCodecs.decodeBlock(st, block, out, int(dest.pitch));
              continue;
            }
            // Room for 16 texels of up to 8 bytes; F16_3 takes 6. Texel i lies in column i & 3 and
            // row i >> 2, so i = 6 is column 2, row 1.
            uint8_t texels[16 * 8];
            ok = BlockCodecs.decodeBlock(st, block, texels, 4 * obpp);
            for (int i = 0; i < 16 && ok; i++) WriteTexel(dest, bx * 4 + (i & 3), by * 4 + (i >> 2), z, out_type, texels + i * obpp);
          }
      dest.unlock();
      s.unlock();
      // Tested only after both unlocks, so a block that fails to decode leaves neither image
      // locked.
      if (!ok) return false;
    }
  return true;
}

}  // namespace OV
