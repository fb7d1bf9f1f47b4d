// PSD: the merged picture of a version 1 Photoshop file (grey, duotone, RGB,
// CMYK, Lab, one-channel multichannel), raw or PackBits, into a soft 2D image
// with one mip. Layers, masks and resources are skipped; the layer count only
// says whether the merged picture has a white matte to take out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "engine/memory/mems.h"

namespace OV {

namespace {

enum PsdMode : uint16_t { PSD_BITMAP = 0, PSD_GREY = 1, PSD_INDEXED = 2, PSD_RGB = 3, PSD_CMYK = 4,
                          PSD_MULTICHANNEL = 7, PSD_DUOTONE = 8, PSD_LAB = 9 };

uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool GetBE32(File& f, uint32_t& v) {
  uint8_t b[4];
  if (!f.get(b, 4)) return false;
  v = BE32(b);
  return true;
}

// Skips n bytes that must all be there.
bool Skip(File& f, uint32_t n) { return f.ok && f.left() >= n && f.pos(f.pos() + n); }

// The type a colour mode, depth and channel count give; IMAGE_NONE refuses.
// Each mode needs the channels its conversion reads.
ImageType PsdType(int mode, int depth, int channels) {
  switch (mode) {
    case PSD_GREY:
    case PSD_DUOTONE:
      switch (depth) {
        case 8: return IMAGE_L8_SRGB;
        case 16: return IMAGE_I16;
        case 24: return IMAGE_I24;
        case 32: return IMAGE_I32;
        default: return IMAGE_NONE;
      }
    case PSD_RGB:
      if (channels < 3) return IMAGE_NONE;
      if (depth == 8 || depth == 16) return channels == 3 ? IMAGE_R8G8B8_SRGB : IMAGE_R8G8B8A8_SRGB;
      if (depth == 32) return channels == 3 ? IMAGE_F32_3_SRGB : IMAGE_F32_4_SRGB;
      return IMAGE_NONE;
    case PSD_CMYK:
      return channels >= 4 && (depth == 8 || depth == 16) ? IMAGE_R8G8B8_SRGB : IMAGE_NONE;
    case PSD_LAB:
      if (channels < 3 || (depth != 8 && depth != 16)) return IMAGE_NONE;
      return channels == 4 ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8_SRGB;
    case PSD_MULTICHANNEL:
      return channels == 1 && (depth == 8 || depth == 16) ? IMAGE_L8_SRGB : IMAGE_NONE;
    default: return IMAGE_NONE;
  }
}

// Interleaved samples: byte k of channel c's plane lands at
// ((k / bps) * channels + c) * bps + k % bps.
struct Interleaver {
  uint8_t* samples;
  int channels, bps;
  int64_t plane;
  void put(int c, int64_t k, uint8_t v) const { samples[((k / bps) * channels + c) * bps + k % bps] = v; }
};

// One PackBits plane; false when the data ends first.
bool UnpackPlane(File& f, const Interleaver& out, int c) {
  for (int64_t k = 0; k < out.plane;) {
    uint8_t n;
    if (!f.get(n)) return false;
    if (n < 128) {
      uint8_t run[128];
      int count = int(std::min<int64_t>(n + 1, out.plane - k));
      if (!f.get(run, count)) return false;
      if (count < n + 1) f.pos(f.pos() + (n + 1 - count));
      for (int i = 0; i < count; i++) out.put(c, k++, run[i]);
    } else if (n > 128) {
      uint8_t v;
      if (!f.get(v)) return false;
      for (int i = 257 - n; i > 0 && k < out.plane; i--) out.put(c, k++, v);
    }
  }
  return true;
}

bool ReadRawPlane(File& f, const Interleaver& out, int c) {
  uint8_t chunk[4096];
  for (int64_t k = 0; k < out.plane;) {
    int n = int(std::min<int64_t>(sizeof(chunk), out.plane - k));
    if (!f.get(chunk, n)) return false;
    for (int i = 0; i < n; i++) out.put(c, k++, chunk[i]);
  }
  return true;
}

uint32_t Sample(const uint8_t* p, int bps) {
  uint32_t v = 0;
  for (int i = 0; i < bps; i++) v = v << 8 | p[i];
  return v;
}

float SampleFloat(const uint8_t* p) {
  uint32_t bits = Sample(p, 4);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

uint8_t Byte(double v) {
  v = v * 255 + 0.5;
  return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v);
}

Color LabColor(double l, double a, double b) {
  double fy = 0.8620689655172413 * l + 0.13793103448275862;
  double fx = fy + 0.512 * a - 0.256;
  double fz = 0.8620689655172413 * l + 0.7779310344827586 - 1.28 * b;
  // Below the cube's knee the curve is the line through (4/29, 0).
  auto inv = [](double t) {
    return t * t * t > 0.00888630849939023 ? t * t * t : 0.1284191601386927 * (t - 0.13793103448275862);
  };
  double x = inv(fx), y = inv(fy), z = inv(fz);
  double r = 3.0800930820000003 * x - 1.5372 * y - 0.5428906379999999 * z;
  double g = -0.9209103829999999 * x + 1.8758000000000001 * y + 0.045186445 * z;
  double bl = 0.052941179 * x - 0.20399999999999996 * y + 1.1508933099999998 * z;
  return Color(Byte(LinearToSRGB(float(r))), Byte(LinearToSRGB(float(g))), Byte(LinearToSRGB(float(bl))), 255);
}

// Takes out the white that the merged picture of a file with transparent
// layers is blended over, then lends fully transparent pixels nearby colours.
bool RemoveMatte(Image& img) {
  if (!img.lock(LOCK_READ_WRITE)) return false;
  for (int y = 0; y < img.lh(); y++)
    for (int x = 0; x < img.lw(); x++) {
      Color c = img.getColor(x, y);
      int a = c.a;
      if (!a) {
        img.setColor(x, y, Color(0, 0, 0, 0));
        continue;
      }
      auto unmatte = [a](uint8_t v) {
        int r = (a / 2 + (int(v) - (255 - a)) * 255) / a;
        return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
      };
      img.setColor(x, y, Color(unmatte(c.r), unmatte(c.g), unmatte(c.b), c.a));
    }
  img.unlock();
  return img.fillTransparent(true, 1);
}

}  // namespace

bool Image::importPSD(File& f, const ImageSizeCap& cap) {
  del();
  uint8_t h[26];
  static const uint8_t zero[6] = {};
  if (!f.get(h, 26) || std::memcmp(h, "8BPS", 4) || BE16(h + 4) != 1 || std::memcmp(h + 6, zero, 6)) return false;
  int channels = int16_t(BE16(h + 12));
  int32_t height = int32_t(BE32(h + 14)), width = int32_t(BE32(h + 18));
  int depth = int16_t(BE16(h + 22)), color_mode = BE16(h + 24);
  if (channels < 1 || !cap.allows(width, height)) return false;
  ImageType file_type = PsdType(color_mode, depth, channels);
  if (!file_type) return false;
  int bps = depth / 8;
  int64_t plane = int64_t(width) * height * bps, total = plane * channels;
  if (total > INT32_MAX) return false;

  uint32_t len;
  if (!GetBE32(f, len) || !Skip(f, len)) return false;  // colour-mode data
  if (!GetBE32(f, len) || !Skip(f, len)) return false;  // image resources
  if (!GetBE32(f, len)) return false;                   // layer and mask information
  int64_t after_layers = f.pos() + len;
  bool merged_alpha = false;
  if (len) {
    uint32_t info = 0;
    uint8_t count[2];
    if (GetBE32(f, info) && info && f.get(count, 2)) merged_alpha = count[0] & 0x80;
  }
  if (!f.ok || after_layers > f.size() || !f.pos(after_layers)) return false;

  uint8_t code[2];
  if (!f.get(code, 2)) return false;
  int compression = BE16(code);
  // Every sample must be there (raw), or could be (PackBits: a two-byte
  // packet gives at most 128 bytes), before the buffer is made.
  if (compression == 0) {
    if (f.left() < total) return false;
  } else if (compression == 1) {
    int64_t table = int64_t(height) * channels * 2;
    if (f.left() < table + (total + 127) / 128 * 2 || !f.pos(f.pos() + table)) return false;
  } else {
    return false;  // the zip-compressed forms
  }

  Mems<uint8_t> samples;
  samples.setNum(int(total));
  for (int c = 0; c < channels; c++) {
    Interleaver out{samples.data(), channels, bps, plane};
    if (!(compression ? UnpackPlane(f, out, c) : ReadRawPlane(f, out, c))) return false;
  }

  if (!create(width, height, 1, file_type, IMAGE_SOFT, 1, false)) return false;
  if (!lock(LOCK_WRITE)) {
    del();
    return false;
  }
  const uint8_t* p = samples.data();
  int step = channels * bps, shift = depth - 8;
  double max = double((uint64_t(1) << depth) - 1);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++, p += step) {
      switch (color_mode) {
        case PSD_GREY:
        case PSD_DUOTONE:
          if (depth == 32) {
            double f = SampleFloat(p);
            double v = std::isnan(f) ? 0 : std::pow(std::clamp(f, 0.0, 1.0), 4.0 / 7.0);
            double bits = std::round(v * 4294967296.0);
            setPixelBits(x, y, bits >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(bits));
          } else {
            setPixelBits(x, y, Sample(p, bps));
          }
          break;
        case PSD_RGB:
          if (depth == 32) {
            float a = channels >= 4 ? SampleFloat(p + 12) : 0;
            setColorVec(x, y, Vec4(LinearToSRGB(SampleFloat(p)), LinearToSRGB(SampleFloat(p + 4)),
                                   LinearToSRGB(SampleFloat(p + 8)), a));
          } else {
            auto s = [&](int c) { return uint8_t(Sample(p + c * bps, bps) >> shift); };
            setColor(x, y, Color(s(0), s(1), s(2), channels >= 4 ? s(3) : 255));
          }
          break;
        case PSD_CMYK: {
          auto s = [&](int c) { return Sample(p + c * bps, bps) / max; };
          double k = s(3);
          setColor(x, y, Color(Byte(s(0) * k), Byte(s(1) * k), Byte(s(2) * k), 255));
          break;
        }
        case PSD_LAB: {
          auto s = [&](int c) { return Sample(p + c * bps, bps) / max; };
          Color c = LabColor(s(0), s(1), s(2));
          if (channels == 4) c.a = uint8_t(Sample(p + 3 * bps, bps) >> shift);
          setColor(x, y, c);
          break;
        }
        default:  // one-channel multichannel
          setPixelBits(x, y, uint32_t(std::min(255.0, std::round(Sample(p, bps) / max * 255))));
          break;
      }
    }
  unlock();
  if (merged_alpha && ImageTI(type).a && !RemoveMatte(*this)) {
    del();
    return false;
  }
  return true;
}

}  // namespace OV
