// PVRTC1 decoding: each pixel blends colours A and B, each interpolated
// bilinearly from the four words whose centres surround it, by its modulation
// weight; words lie in Morton order and neighbours wrap around the level.
#include <algorithm>
#include <cstring>

#include "engine/image/image.h"
#include "engine/image/pvrtc_codec.h"

namespace OV {

namespace {

// Decodes PVRTC1 words into 8-bit RGBA, level by level and face by face. DecompressPVRTC locks a
// source face and hands its slices to DecodeSlice, which walks quads that run from one word centre
// to the next. For a quad, Twiddle finds the four words, Interpolate spreads their colours A and B
// over the pixels, and Modulation holds the weights of the same four words, so unpack must run on
// them before weight is asked.
struct Rgba {
  int r, g, b, a;
};

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Colours A and B of a word's colour half: 5-bit r, g, b and 4-bit alpha.
Rgba ColourA(uint32_t c) {
  // Bit 15 marks an opaque colour. Bit 0 is the modulation mode that unpack reads, so blue has
  // only bits 1 to 4 and repeats its top bit as the lowest: field 0x1E gives 30 | 1 = 31.
  if (c & 0x8000) return {int((c >> 10) & 31), int((c >> 5) & 31), int((c & 0x1E) | ((c & 0x1E) >> 4)), 15};
  // Translucent colours have shorter fields, widened to 5 bits by repeating their top bits. The 3
  // alpha bits are doubled, so 7 gives 14 and only opaque colours reach 15.
  return {int(((c & 0xF00) >> 7) | ((c & 0xF00) >> 11)), int(((c & 0xF0) >> 3) | ((c & 0xF0) >> 7)),
          int(((c & 0xE) << 1) | ((c & 0xE) >> 2)), int((c & 0x7000) >> 11)};
}
Rgba ColourB(uint32_t c) {
  if (c & 0x80000000u) return {int((c >> 26) & 31), int((c >> 21) & 31), int((c >> 16) & 31), 15};
  return {int(((c & 0xF000000) >> 23) | ((c & 0xF000000) >> 27)), int(((c & 0xF00000) >> 19) | ((c & 0xF00000) >> 23)),
          int(((c & 0xF0000) >> 15) | ((c & 0xF0000) >> 19)), int((c & 0x70000000) >> 27)};
}

// The word index of block (x, y) in a grid of w x h blocks.
uint32_t Twiddle(uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
  uint32_t min_dim = std::min(w, h), rest = w < h ? y : x;
  uint32_t out = 0, src = 1, dst = 1;
  int shift = 0;
  // Bits of y go to the even places and bits of x to the odd ones; what is left of the longer axis
  // goes above them. In a 4 x 2 grid, block (3, 1) gets 3 from the loop and 1 << 2 from the rest,
  // so 7. With power-of-two sizes the indexes fill 0 to w * h - 1 without gaps.
  for (; src < min_dim; src <<= 1, dst <<= 2, shift++) {
    if (y & src) out |= dst;
    if (x & src) out |= dst << 1;
  }
  return out | (rest >> shift) << (2 * shift);
}

// The colours of a quad of W x H pixels between four word centres P Q / R S,
// in 8 bits, row by row.
void Interpolate(const Rgba& P, const Rgba& Q, const Rgba& R, const Rgba& S, Rgba* out, int W, int H, bool two_bpp) {
  auto at = [](const Rgba& c) { return Rgba{c.r, c.g, c.b, c.a}; };
  Rgba hP = at(P), hR = at(R);
  Rgba qp{Q.r - P.r, Q.g - P.g, Q.b - P.b, Q.a - P.a}, sr{S.r - R.r, S.g - R.g, S.b - R.b, S.a - R.a};
  hP = {hP.r * W, hP.g * W, hP.b * W, hP.a * W};
  hR = {hR.r * W, hR.g * W, hR.b * W, hR.a * W};
  for (int x = 0; x < W; x++) {
    // Nothing is divided yet: hP and hR hold W times the colour at column x, and the 4 stands for
    // H, so v is exactly 16 or 32 times the blended colour.
    Rgba v{4 * hP.r, 4 * hP.g, 4 * hP.b, 4 * hP.a};
    Rgba dy{hR.r - hP.r, hR.g - hP.g, hR.b - hP.b, hR.a - hP.a};
    for (int y = 0; y < H; y++) {
      Rgba& o = out[y * W + x];
      // The shifts remove that scale and widen to 8 bits in one step. At 16 times, red 31 is v =
      // 496 and gives 7 + 248 = 255; alpha 15 is v = 240 and gives 15 + 240 = 255.
      if (two_bpp) o = {(v.r >> 7) + (v.r >> 2), (v.g >> 7) + (v.g >> 2), (v.b >> 7) + (v.b >> 2), (v.a >> 5) + (v.a >> 1)};
      else o = {(v.r >> 6) + (v.r >> 1), (v.g >> 6) + (v.g >> 1), (v.b >> 6) + (v.b >> 1), (v.a >> 4) + v.a};
      v = {v.r + dy.r, v.g + dy.g, v.b + dy.b, v.a + dy.a};
    }
    hP = {hP.r + qp.r, hP.g + qp.g, hP.b + qp.b, hP.a + qp.a};
    hR = {hR.r + sr.r, hR.g + sr.g, hR.b + sr.b, hR.a + sr.a};
  }
}

// Modulation of a 2 x 2 word area: values[x][y] and modes, x < 16, y < 8.
struct Modulation {
  // For two_bpp these are indexes into rep; otherwise they are finished weights, with 14 as the
  // transparent one.
  int values[16][8];
  int modes[16][8];

  void unpack(const uint8_t* word, int ox, int oy, bool two_bpp) {
    uint32_t bits = U32(word), mode = U32(word + 4) & 1;
    if (two_bpp) {
      if (mode) {
        // Interpolated: a checkerboard of 2-bit values; bit 0 picks the kind.
        if (bits & 1) {
          // The flags occupy the low bits of two stored weights, so such a weight gets its high
          // bit copied down and can only be 0 or 3. Bits 20 and 21 belong to pixel (4, 2); when
          // bit 0 is clear they stay an ordinary weight and mode 1 averages four neighbours.
          mode = bits & (1u << 20) ? 3 : 2;
          if (bits & (1u << 21)) bits |= 1u << 20;
          else bits &= ~(1u << 20);
        }
        if (bits & 2) bits |= 1;
        else bits &= ~1u;
        for (int y = 0; y < 4; y++)
          for (int x = 0; x < 8; x++) {
            modes[x + ox][y + oy] = int(mode);
            if (((x ^ y) & 1) == 0) {
              // Only pixels with even x + y are stored in this mode; weight derives the others
              // from them and does not read their own entries.
              values[x + ox][y + oy] = int(bits & 3);
              bits >>= 2;
            }
          }
      } else {
        for (int y = 0; y < 4; y++)
          for (int x = 0; x < 8; x++) {
            modes[x + ox][y + oy] = 0;
            values[x + ox][y + oy] = bits & 1 ? 3 : 0;
            bits >>= 1;
          }
      }
      return;
    }
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        int v = int(bits & 3);
        bits >>= 2;
        if (mode) v = v == 1 ? 4 : v == 2 ? 14 : v == 3 ? 8 : 0;  // 14: weight 4, transparent
        else v = v * 3 - (v > 1 ? 1 : 0);
        modes[x + ox][y + oy] = int(mode);
        values[x + ox][y + oy] = v;
      }
  }

  int weight(int x, int y, bool two_bpp) const {
    if (!two_bpp) return values[x][y];
    static const int rep[4] = {0, 3, 5, 8};
    int mode = modes[x][y];
    if (mode == 0 || ((x ^ y) & 1) == 0) return rep[values[x][y]];
    // Neighbours may lie in another word, hence the 2 x 2 area. DecodeSlice asks for x 4 to 11 and
    // y 2 to 5 here, so one pixel further is still inside the arrays.
    if (mode == 1)
      return (rep[values[x][y - 1]] + rep[values[x][y + 1]] + rep[values[x - 1][y]] + rep[values[x + 1][y]] + 2) / 4;
    if (mode == 2) return (rep[values[x - 1][y]] + rep[values[x + 1][y]] + 1) / 2;
    return (rep[values[x][y - 1]] + rep[values[x][y + 1]] + 1) / 2;
  }
};

// One slice of words (Morton order) into RGBA rows of a padded w x h level.
void DecodeSlice(const uint8_t* words, int w, int h, bool two_bpp, uint8_t* out, size_t pitch) {
  int W = two_bpp ? 8 : 4, H = 4;
  int bx = w / W, by = h / H;
  Rgba ca[32], cb[32];
  Modulation mod;
  for (int wy = 0; wy < by; wy++)
    for (int wx = 0; wx < bx; wx++) {
      // The quad between the centres of words (wx, wy) and (wx + 1, wy + 1).
      int x1 = (wx + 1) % bx, y1 = (wy + 1) % by;
      const uint8_t* P = words + size_t(Twiddle(uint32_t(bx), uint32_t(by), uint32_t(wx), uint32_t(wy))) * 8;
      const uint8_t* Q = words + size_t(Twiddle(uint32_t(bx), uint32_t(by), uint32_t(x1), uint32_t(wy))) * 8;
      const uint8_t* R = words + size_t(Twiddle(uint32_t(bx), uint32_t(by), uint32_t(wx), uint32_t(y1))) * 8;
      const uint8_t* S = words + size_t(Twiddle(uint32_t(bx), uint32_t(by), uint32_t(x1), uint32_t(y1))) * 8;
      Interpolate(ColourA(U32(P + 4)), ColourA(U32(Q + 4)), ColourA(U32(R + 4)), ColourA(U32(S + 4)), ca, W, H, two_bpp);
      Interpolate(ColourB(U32(P + 4)), ColourB(U32(Q + 4)), ColourB(U32(R + 4)), ColourB(U32(S + 4)), cb, W, H, two_bpp);
      mod.unpack(P, 0, 0, two_bpp);
      mod.unpack(Q, W, 0, two_bpp);
      mod.unpack(R, 0, H, two_bpp);
      mod.unpack(S, W, H, two_bpp);
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          int m = mod.weight(x + W / 2, y + H / 2, two_bpp);
          bool punch = m > 10;
          // 14 becomes weight 4, an even mix of A and B, and the alpha is then forced to 0.
          if (punch) m -= 10;
          const Rgba &a = ca[y * W + x], &b = cb[y * W + x];
          // The quad starts at the centre of P, half a word in, so the last column and row wrap:
          // with w = 8 and W = 4, word 1 at x = 2 writes column 0.
          int px = (wx * W + x + W / 2) % w, py = (wy * H + y + H / 2) % h;
          uint8_t* o = out + size_t(py) * pitch + size_t(px) * 4;
          o[0] = uint8_t((a.r * (8 - m) + b.r * m) / 8);
          o[1] = uint8_t((a.g * (8 - m) + b.g * m) / 8);
          o[2] = uint8_t((a.b * (8 - m) + b.b * m) / 8);
          o[3] = punch ? 0 : uint8_t((a.a * (8 - m) + b.a * m) / 8);
        }
    }
}

}  // namespace

bool DecompressPVRTC(const Image& src, Image& dest, int max_mips) {
  int st = src.hwType;
  if (!IsPVRTC(st)) return false;
  bool two_bpp = st == IMAGE_PVRTC1_2 || st == IMAGE_PVRTC1_2_SRGB;
  if (!dest.is() && !dest.create(src.size.x, src.size.y, src.size.z, IsSRGB(st) ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8A8,
                                 AsSoft(src.mode), src.mips, true))
    return false;
  if (dest.size != src.size) return false;
  Image& s = const_cast<Image&>(src);
  // With max_mips at 0 or below, no level is decoded and the result is still true.
  int n = std::min({int(src.mips), int(dest.mips), max_mips});
  for (int m = n - 1; m >= 0; m--) {
    int w = PaddedWidth(src.hwSize.x, src.hwSize.y, m, st), h = PaddedHeight(src.hwSize.x, src.hwSize.y, m, st);
    int dt = dest.hwType;
    // DecodeSlice fills the whole padded level, so it may write into dest only if the padded sizes
    // agree; otherwise temp takes the level and injectMipMap transfers it.
    bool direct = (dt == IMAGE_R8G8B8A8 || dt == IMAGE_R8G8B8A8_SRGB) &&
                  PaddedWidth(dest.hwSize.x, dest.hwSize.y, m, dt) == w &&
                  PaddedHeight(dest.hwSize.x, dest.hwSize.y, m, dt) == h;
    Image temp;
    int depth = std::max(1, dest.mipSize(m).z);
    if (!direct && !temp.create(w, h, depth, IMAGE_R8G8B8A8, IMAGE_SOFT, 1, true)) return false;
    for (int f = dest.faces() - 1; f >= 0; f--) {
      // If dest has more faces than src, the extra ones repeat the last source face.
      if (!s.lockRead(m, std::min(f, src.faces() - 1))) return false;
      Image& target = direct ? dest : temp;
      if (!(direct ? dest.lock(LOCK_WRITE, m, f) : temp.lock(LOCK_WRITE))) {
        s.unlock();
        return false;
      }
      for (int z = std::min(s.ld(), target.ld()) - 1; z >= 0; z--)
        DecodeSlice(s.lockData + size_t(z) * s.pitch2, w, h, two_bpp, target.lockData + size_t(z) * target.pitch2,
                    target.pitch);
      target.unlock();
      s.unlock();
      if (!direct && !dest.injectMipMap(temp, m, f, FILTER_NO_STRETCH, 0)) return false;
    }
  }
  return true;
}

}  // namespace OV
