// Image::copy: a conversion planned as steps over temporaries (cube layouts,
// size and mip count, soft to GPU in one creation, the destination, raw mip
// copies, decoding, encoding, the copy context, mips after the copied ones),
// and the mip rebuild.
#include <cstring>

#include "engine/base/exit.h"
#include "engine/base/str.h"
#include "engine/image/copy_context.h"
#include "engine/image/image_codec.h"
#include "engine/image/image_cube.h"
#include "engine/image/image_data.h"

namespace OV {
namespace {

bool Compressed(int type) { return ImageTI(type).compressed; }
int Min(int a, int b) { return a < b ? a : b; }

// Filters 8..10 resample like the given stand-in.
ImageFilter Normalised(ImageFilter f, ImageFilter stand_in) {
  return (f >= 8 && f <= 10) ? stand_in : f;
}

// A negative count means automatic: an unchanged size keeps the source's mips, a new size turns a
// full chain into a full one (0 here) and keeps the count of a partial one. A 256x256 source
// copied to 64x64 gets 7 mips if it had all 9, and 4 if it had 4.
int MipCount(const Image& s, int w, int h, int d, int mips) {
  int n = mips;
  if (mips < 0) {
    if (s.size == VecI(w, h, d)) n = s.mips;
    else if (s.mips >= TotalMipMaps(s.size.x, s.size.y, s.size.z)) n = s.mips == 1 ? 1 : 0;
    else n = s.mips;
  }
  int total = TotalMipMaps(w, h, d);
  return n == 0 ? total : Min(n, total);
}

// The encoder is chosen by d.hwType, the type really stored. Only the BlockCodecs route logs a
// missing encoder; an unset hook or a type of no listed family just returns false.
bool Encode(const Image& s, Image& d) {
  int t = d.hwType;
  if (t >= IMAGE_BC1 && t <= IMAGE_BC5_SIGN) {
    if (!BlockCodecs.compressBC) {
      ReportMissingCodec("BC1-BC5 encoding");
      return false;
    }
    return BlockCodecs.compressBC(s, d);
  }
  ImageEncodeHook hook = nullptr;
  if (IsASTC(t)) hook = CompressASTCHook;
  else if (IsETC(t)) hook = CompressETCHook;
  else if (IsPVRTC(t)) hook = CompressPVRTCHook;
  else if (t == IMAGE_BC6 || t == IMAGE_BC7 || t == IMAGE_BC7_SRGB) hook = CompressBC67Hook;
  return hook && hook(s, d);
}

// Copies mips of s starting at level l into D's first mips, row by row.
bool RawMips(const Image& s, Image& D, int l, int count) {
  Image& src = const_cast<Image&>(s);
  for (int m = 0; m < count; m++)
    for (int f = 0; f < D.faces(); f++) {
      if (!src.lockRead(l + m, Min(f, src.faces() - 1))) return false;
      if (!D.lock(LOCK_WRITE, m, f)) {
        src.unlock();
        return false;
      }
      CopyImageData(src.lockData, LockedLayout(src), D.lockData, LockedLayout(D));
      D.unlock();
      src.unlock();
    }
  return true;
}

}  // namespace

// S is the current source and moves from this image to a strip, soft, decoded or resized temporary
// as steps complete. V counts the mips of D already filled and stays -1 until some step fills
// them.
bool Image::copy(Image& dest, int w, int h, int d, int type_arg, int mode_arg, int mips_arg, ImageFilter filter,
                 uint32_t flags, ImageFilter mip_filter) const {
  // 1. Empty source.
  if (type == IMAGE_NONE) {
    dest.del();
    return true;
  }
  // 2. Wanted type and mode.
  int T = type_arg >= 1 ? type_arg : type;
  int M = mode_arg >= 0 ? mode_arg : mode;

  // 3. Cube layouts.
  Image strip;
  const Image* S = this;
  if (IsCube(mode) && !IsCube(M)) {
    if (!CubeToStrip(strip, *this, -1)) return false;
    S = &strip;
  } else if (!IsCube(mode) && IsCube(M)) {
    return ImageToCube(dest, *this, -1, w >= 1 ? w : h, T, M, mips_arg, filter, flags);
  }

  // 4. Size, 5. mip count, 6. cube blur.
  if (w < 1) w = S->size.x;
  // Sizes default to S, not to this image: a cube with 64-pixel faces copied to a flat mode
  // becomes 384x64.
  if (h < 1) h = S->size.y;
  if (d < 1) d = S->size.z;
  int N = MipCount(*S, w, h, d, mips_arg);
  bool blur = (flags & IC_BLUR_CUBE_MIPS) && IsCube(M) && N > 1;

  // 7. Nothing to do.
  if (&dest == this && S == this && size == VecI(w, h, d) && mode == M && mips == N && !blur) {
    if (T == type) return true;
    // A soft image whose stored type already matches T needs only a new label, with no pixel work.
    if (IsSoft(mode)) {
      bool ignore = IgnoreGamma(flags, hwType, T);
      if (ImageTypesEqual(T, hwType, ignore)) {
        dest.type = dest.hwType = uint8_t(T);
        return true;
      }
    }
  }

  // 8. Soft source into a GPU mode: one creation with every mip.
  Image soft_temp;
  if (IsSoft(S->mode) && IsHW(M)) {
    int C = ImageTypeForMode(T, M);
    if (C == IMAGE_NONE) return false;
    if (!((flags & IC_EXACT_TYPE) && C != T)) {
      bool layout = S->size == VecI(w, h, d) && S->hwSize.x == PaddedWidth(w, h, 0, C) &&
                    S->hwSize.y == PaddedHeight(w, h, 0, C) && S->hwType == C && S->mode == AsSoft(M) &&
                    S->mips == N && !blur;
      if (layout) {
        if (dest.createHWfromSoft(const_cast<Image&>(*S), T, M, flags)) return true;
      } else if (ImageUsageKnown || !Compressed(C)) {
        // This recursive call asks for a soft mode, so it skips this step. It also does the blur,
        // hence the cleared flag below. If the GPU creation then fails, S moves to the prepared
        // image and the general path starts from that.
        if (S->copy(soft_temp, w, h, d, C, AsSoft(M), N, filter, flags, mip_filter)) {
          if (dest.createHWfromSoft(soft_temp, T, M, flags & ~uint32_t(IC_BLUR_CUBE_MIPS))) return true;
          S = &soft_temp;
        }
      }
    }
  }

  // 9. The destination object.
  Image temp;
  // Creating D discards its pixels, so a destination that is also the source is built in temp. A
  // separate dest is written directly and can be left changed when a later step fails.
  Image& D = (&dest == S || &dest == this) ? temp : dest;
  int first = blur ? ImageTypeUncompressed(T) : T;
  int dmode = blur ? IMAGE_SOFT_CUBE : M;
  if (!D.createEx(w, h, d, first, dmode, N, 1, nullptr)) {
    if ((flags & IC_EXACT_TYPE) || w < 1 || h < 1 || d < 1) return false;
    bool made = false;
    // Tries substitute types until one can be created or the chain ends. D.type keeps the type
    // asked for, while hwType tells what was made.
    for (int t = ImageTypeOnFail(first); t != IMAGE_NONE && !made; t = ImageTypeOnFail(t))
      made = D.createEx(w, h, d, t, dmode, N, 1, nullptr);
    if (!made) return false;
    D.type = uint8_t(first);
  }

  // 10. Gamma, 11. mip source limit.
  bool G = IsSRGB(S->hwType) == IsSRGB(D.hwType) || IgnoreGamma(flags, S->hwType, D.hwType);
  // blurCubeMips makes the mips after the first, so only mip 0 is copied.
  int L = blur ? 1 : INT32_MAX;

  // 12. Raw mip copy.
  int V = -1;
  bool same_size = S->size == D.size;
  bool filters_agree = Normalised(filter, FILTER_CUBIC_FAST_MEDIUM) == Normalised(mip_filter, FILTER_CUBIC_FAST_SHARP);
  if (same_size || (filters_agree && !(flags & IC_ALIGN_CORNERS) && !blur)) {
    bool types = ImageTypesEqual(S->hwType, D.hwType, G) &&
                 (ImageTypesEqual(D.type, S->hwType, G) || ImageTypesEqual(D.type, S->type, G));
    if (types && S->size.x >= D.size.x && S->size.y >= D.size.y && S->size.z >= D.size.z) {
      // Finds the source mip of D's size: from 256x256 to 64x64 that is l = 2, and the mips from
      // there on are taken unchanged. If RawMips fails, V stays -1 and the general path runs.
      for (int l = 0; l < S->mips; l++) {
        if (S->mipSize(l) != D.size) continue;
        int count = Min(Min(S->mips - l, D.mips), L);
        if (RawMips(*S, D, l, count)) V = count;
        break;
      }
    }
  }

  // 13. General path.
  Image decoded, resized;
  if (V < 0) {
    bool A = same_size;
    if (Compressed(S->hwType)) {
      // Decoding straight into D needs equal sizes, no gamma change and an uncompressed D;
      // otherwise a decoded temporary becomes S.
      if (A && G && !Compressed(D.hwType)) {
        if (!DecompressImage(*S, D, blur ? 1 : INT32_MAX)) return false;
        V = Min(S->mips, D.mips);
        if (blur) V = 1;
      } else {
        if (!DecompressImage(*S, decoded, L)) return false;
        S = &decoded;
      }
    }
    if (V < 0 && Compressed(D.hwType)) {
      if (!A) {
        int rmode = IsCube(S->mode) ? AsSoft(D.mode) : IMAGE_SOFT;
        if (!resized.create(D.size.x, D.size.y, D.size.z, S->hwType, rmode, 1, true)) return false;
        if (!CopyContext::copy(*S, resized, filter, flags, INT32_MAX, 1)) return false;
        S = &resized;
      }
      if (!Encode(*S, D)) return false;
      // The remaining mips are halved from the uncompressed S rather than from D, so encoding loss
      // does not build up.
      D.updateMipMapsFrom(*S, S->mips - 1, mip_filter, flags, S->mips - 1);
      if (&D == &temp) dest.swap(temp);
      return true;
    }
    if (V < 0) {
      int max_mips = (A && !blur) ? S->mips : 1;
      if (!CopyContext::copy(*S, D, filter, flags, max_mips, 1)) return false;
      V = Min(max_mips, D.mips);
    }
  }

  // 15. Mips after the copied ones.
  if (blur) {
    if (!D.blurCubeMips()) return false;
    if (&D == &temp) {
      // With the blur flag left set, this call would blur again and recurse without end.
      return temp.copy(dest, -1, -1, -1, T, M, -1, filter, flags & ~uint32_t(IC_BLUR_CUBE_MIPS), FILTER_BEST);
    }
    return D.copy(dest, -1, -1, -1, T, M, -1, filter, flags & ~uint32_t(IC_BLUR_CUBE_MIPS), FILTER_BEST);
  }
  if (V >= 1) D.updateMipMapsFrom(D, V - 1, mip_filter, flags, V - 1);

  // 16. A temporary replaces the destination only now, on success.
  if (&D == &temp) dest.swap(temp);
  return true;
}

void Image::copyOrExit(Image& dest, int w, int h, int d, int type_arg, int mode_arg, int mips_arg,
                       ImageFilter filter, uint32_t flags, ImageFilter mip_filter) const {
  if (copy(dest, w, h, d, type_arg, mode_arg, mips_arg, filter, flags, mip_filter)) return;
  Str message = u"Can't copy Image";
  if (!CompressionAvailable(type_arg)) message += u"\n'SupportCompress*' function was not called";
  Exit(message);
}

// --- Mip rebuild ---
bool Image::updateMipMaps(ImageFilter filter, uint32_t flags, int mip_start) {
  return updateMipMapsFrom(*this, mip_start, filter, flags, mip_start);
}

// Mip src_mip of src stands for mip mip_start here, and only later mips are rebuilt. A negative
// mip_start moves the source level on to the one matching mip 0: src_mip 3 with mip_start -2 reads
// level 5 and rebuilds from mip 1.
bool Image::updateMipMapsFrom(const Image& src, int src_mip, ImageFilter filter, uint32_t flags, int mip_start) {
  int first = (mip_start > 0 ? mip_start : 0) + 1;
  if (first >= mips || type == IMAGE_NONE) return true;
  int smip = src_mip - (mip_start < 0 ? mip_start : 0);
  if (smip >= src.mips || smip < 0) return false;
  int work = Compressed(hwType) ? int(ImageTypeUncompressed(hwType)) : int(hwType);
  ImageFilter down = Normalised(filter, FILTER_CUBIC_FAST_SHARP);  // 8..10 halve like 5
  bool ok = true;
  for (int f = faces() - 1; f >= 0; f--) {
    Image level;
    if (!src.extractMipMap(level, work, smip, Min(f, src.faces() - 1), FILTER_BEST, 0)) {
      ok = false;
      // The other faces are still rebuilt, though the result is false.
      continue;
    }
    for (int m = first; m < mips; m++) {
      // level is halved in place once per mip, so m has to run without gaps from first.
      ok &= level.downSample(down, flags);
      ok &= injectMipMap(level, m, f, FILTER_BEST, flags);
    }
  }
  return ok;
}

}  // namespace OV
