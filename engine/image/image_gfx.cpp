// The legacy "GFX" container, read only. Versions 3 and 4 are the image file's
// old header and data with other type numbers; versions 0 to 2 have headers and
// a data loop of their own. Sizes are checked against the bytes the File holds
// before anything is created.
#include <cstring>

#include "engine/file/file.h"
#include "engine/image/image_data.h"
#include "engine/image/image_file.h"

namespace OV {
namespace {

// Types of versions 0 to 2, indexed by the number in the file. Numbers that map to IMAGE_NONE are
// refused by loadGFX.
constexpr ImageType TableA[27] = {
    IMAGE_NONE, IMAGE_B8G8R8A8_SRGB, IMAGE_B8G8R8A8_SRGB, IMAGE_R8G8B8_SRGB, IMAGE_NONE, IMAGE_NONE, IMAGE_NONE,
    IMAGE_A8, IMAGE_A8, IMAGE_L8_SRGB, IMAGE_I16, IMAGE_NONE, IMAGE_L8A8_SRGB, IMAGE_BC2_SRGB, IMAGE_BC3_SRGB,
    IMAGE_I8, IMAGE_I16, IMAGE_I24, IMAGE_I32, IMAGE_F16, IMAGE_F32, IMAGE_F16_2, IMAGE_F32_2, IMAGE_F16_3,
    IMAGE_F32_3, IMAGE_F16_4, IMAGE_F32_4,
};
constexpr ImageType TableB[26] = {
    IMAGE_NONE, IMAGE_B8G8R8A8_SRGB, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8_SRGB, IMAGE_R8G8, IMAGE_R8, IMAGE_A8,
    IMAGE_L8_SRGB, IMAGE_L8A8_SRGB, IMAGE_BC2_SRGB, IMAGE_BC3_SRGB, IMAGE_I8, IMAGE_I16, IMAGE_I24, IMAGE_I32,
    IMAGE_F16, IMAGE_F32, IMAGE_F16_2, IMAGE_F32_2, IMAGE_F16_3, IMAGE_F32_3, IMAGE_F16_4, IMAGE_F32_4,
    IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_4_SRGB, IMAGE_ETC1,
};
// Version 4 has IMAGE_BC1_SRGB at 9, so from there on version 3's types sit one place higher:
// IMAGE_BC2_SRGB is 9 in TableB and 10 here. Reading with the wrong table would give a valid but
// different type.
constexpr ImageType TableC[32] = {
    IMAGE_NONE, IMAGE_B8G8R8A8_SRGB, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8_SRGB, IMAGE_R8G8, IMAGE_R8, IMAGE_A8,
    IMAGE_L8_SRGB, IMAGE_L8A8_SRGB, IMAGE_BC1_SRGB, IMAGE_BC2_SRGB, IMAGE_BC3_SRGB, IMAGE_I8, IMAGE_I16, IMAGE_I24,
    IMAGE_I32, IMAGE_F16, IMAGE_F32, IMAGE_F16_2, IMAGE_F32_2, IMAGE_F16_3, IMAGE_F32_3, IMAGE_F16_4, IMAGE_F32_4,
    IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_4_SRGB, IMAGE_ETC1, IMAGE_ETC2_RGB_SRGB, IMAGE_ETC2_RGBA1_SRGB,
    IMAGE_ETC2_RGBA_SRGB, IMAGE_BC7_SRGB, IMAGE_R10G10B10A2,
};

template <int N>
ImageType FromTable(const ImageType (&table)[N], int old) {
  // N comes from the table itself, so the check follows its length. A negative number becomes huge
  // through the cast and is refused as well.
  return unsigned(old) < unsigned(N) ? table[old] : IMAGE_NONE;
}

int Max1(int v) { return v < 1 ? 1 : v; }
int Shr(int v, int m) { return m >= 31 ? 1 : Max1(v >> m); }

// The row layout of mip m in versions 0 and 1: computed from pixels and bits.
MipLayout OldLayout(int x, int y, int z, int m, int type) {
  int w = Shr(x, m), h = Shr(y, m), d = Shr(z, m);
  int bits = ImageTI(type).bitsPerPixel;
  MipLayout l;
  if (ImageTI(type).compressed) {
    // A row of blocks covers four pixel rows, hence 4 * w pixels, with one block of 16 as the
    // minimum. A width of 10 at 4 bits gives 20 bytes, not the 24 of three whole blocks, so
    // TypeLayout cannot stand in for this. A width of 2 gives 8.
    int64_t pitch = (4 * int64_t(w) > 16 ? 4 * int64_t(w) : 16) * bits / 8;
    l.pitch = int(pitch > INT32_MAX ? INT32_MAX : pitch);
    l.rows = (h + 3) / 4;
  } else {
    int64_t pitch = int64_t(w) * bits / 8;
    // The clamp keeps the pitch within an int, while slice below is worked out in 64 bits.
    l.pitch = int(pitch > INT32_MAX ? INT32_MAX : pitch);
    l.rows = h;
  }
  l.slice = int64_t(l.pitch) * l.rows;
  l.depth = d;
  return l;
}

}  // namespace

ImageType GfxTypeFromOld(int version, int old_type) {
  if (version == 3) return FromTable(TableB, old_type);
  if (version == 4) return FromTable(TableC, old_type);
  return FromTable(TableA, old_type);
}

bool Image::loadGFX(File& f) {
  uint32_t version = f.getVarUInt();
  if (!f.ok || version > 4) return del(), false;
  if (version >= 3) {
    ImageHeader h;
    if (!ReadImageHeader(f, h)) return del(), false;
    bool ok = loadOldData(f, h.x, h.y, h.z, GfxTypeFromOld(int(version), h.type), h.mode, h.mips);
    if (!ok) del();
    return ok;
  }

  uint8_t head[16];
  // Version 0 states no depth, so its header is 4 bytes shorter and z stays 1. The axes start at
  // byte 1, off a 4-byte boundary, which is why they are taken out with memcpy.
  int n = version == 0 ? 12 : 16;
  if (!f.get(head, n)) return del(), false;
  int32_t x, y, z = 1;
  int old, m, mip_count;
  memcpy(&x, head + 1, 4);
  memcpy(&y, head + 5, 4);
  if (version == 0) {
    old = head[10];
    mip_count = head[11];
    uint8_t mode_byte = 0;
    if (!f.get(mode_byte)) return del(), false;
    // In version 0 a mode byte of 1 stands for a soft image; other values are used as mode numbers
    // directly.
    m = mode_byte == 1 ? int(IMAGE_SOFT) : int(mode_byte);
  } else {
    memcpy(&z, head + 9, 4);
    old = head[14];
    m = head[15];
    uint8_t mips_byte = 0;
    if (!f.get(mips_byte)) return del(), false;
    mip_count = mips_byte;
    // Such a cube states its six faces as depth. With z set to 1 they are counted once, through
    // stored_faces, and not as 6 times 6 slices.
    if (m == IMAGE_CUBE && z == 6) z = 1;
  }
  if (old == 6 && !SkipImageData(f, 1024)) return del(), false;  // a palette, not kept
  int t = GfxTypeFromOld(int(version), old);
  if (x < 1 || y < 1 || z < 1 || mip_count < 1 || mip_count > 32 || t == IMAGE_NONE || m > IMAGE_NO_GPU ||
      (IsCube(m) && x != y))
    return del(), false;

  int stored_faces = m == IMAGE_CUBE ? 6 : 1;
  // The size check and the reading loop share this choice of layout, so the bytes checked and the
  // bytes read are worked out alike.
  auto layout = [&](int mip) { return version == 2 ? TypeLayout(x, y, z, mip, t) : OldLayout(x, y, z, mip, t); };
  uint64_t total = 0;
  for (int i = 0; i < mip_count; i++) {
    MipLayout l = layout(i);
    total += uint64_t(l.slice) * uint32_t(l.depth) * uint32_t(stored_faces);
  }
  if (uint64_t(f.left()) < total) return del(), false;
  if (!create(x, y, z, t, m, mip_count, true)) return del(), false;

  for (int i = 0; i < mips; i++) {
    MipLayout file = layout(i);
    for (int face = 0; face < stored_faces; face++) {
      Image temp;
      Image* target = this;
      // If the image holds the file's type, its own memory is filled. Otherwise a soft image of
      // type t takes the data, and injectMipMap brings it into the mip afterwards.
      bool ok = hwType == t ? lock(LOCK_WRITE, i, face)
                            : (temp.createEx(Shr(x, i), Shr(y, i), Shr(z, i), t, IMAGE_SOFT, 1, 1, nullptr) &&
                               temp.lock(LOCK_WRITE));
      if (!ok) return del(), false;
      if (hwType != t) target = &temp;
      MipLayout mem = LockedLayout(*target);
      // Only what both layouts share is stored. With a file pitch of 20 and a memory pitch of 16,
      // 16 bytes are read and 4 skipped; surplus file rows are skipped too. Without that the next
      // row or slice would start at the wrong byte.
      int rows = mem.rows < file.rows ? mem.rows : file.rows;
      int bytes = mem.pitch < file.pitch ? mem.pitch : file.pitch;
      for (int s = 0; s < target->lockSize.z; s++) {
        for (int r = 0; r < rows; r++) {
          f.get(target->lockData + size_t(s) * mem.slice + size_t(r) * mem.pitch, bytes);
          SkipImageData(f, file.pitch - bytes);
        }
        SkipImageData(f, int64_t(file.rows - rows) * file.pitch);
      }
      // Soft images of these two types have red and blue exchanged in the file: the bytes 10, 20,
      // 30 become 30, 20, 10. It has to happen while the target is still locked.
      if (m == IMAGE_SOFT && (t == IMAGE_R8G8B8 || t == IMAGE_R8G8B8_SRGB)) {
        for (int s = 0; s < target->lockSize.z; s++)
          for (int r = 0; r < target->lockSize.y; r++) {
            uint8_t* p = target->lockData + size_t(s) * mem.slice + size_t(r) * mem.pitch;
            for (int px = 0; px < target->lockSize.x; px++, p += 3) std::swap(p[0], p[2]);
          }
      }
      // The lock ends before injectMipMap reads the temporary image.
      target->unlock();
      if (target == &temp) injectMipMap(temp, i, face, FILTER_BEST, 0);
    }
  }
  // The reads in the loop are not tested one by one; a failed one shows here, and the partly
  // filled image is emptied.
  if (!f.ok) return del(), false;
  return true;
}

}  // namespace OV
