// Water material files of versions 0 to 6, laid out byte by byte from what
// each version stores (the engine writes only version 7, tools/gamedata).
// Every float of a file gets a distinct value, so a test can tell which
// field a reader took it for.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace water_bytes {

using Bytes = std::vector<uint8_t>;

struct Old {
  float block[14] = {0.5f, 0.25f, 0.125f, 0.3f, 0.04f, 2, 3, 4, 0.5f, 8, 0.7f, 0.9f, 0.2f, 0.1f};
  float colorUnderwater[3] = {0.2f, 0.4f, 0.6f};
  float colorShallow[3] = {0.1f, 0.2f, 0.3f};
  float colorDepth = 5, foamAmount = 0.6f, foamDepth = 2, causticScale = 0.3f, causticIntensity = 0.7f;
  float foamColor[3] = {0.9f, 0.8f, 0.7f};
  uint8_t waveCount = 3;
  float waveLength = 12, waveAmplitude = 0.3f, waveSteepness = 0.5f, waveAngle = 0.25f, waveExtra = 9,
        waveSpeed = 2;
  float underDensity[2] = {0.05f, -1};
  float t = 0.75f;  // version 1's float, stored in place of block[3] as 1 - t
  std::string names[3] = {"col.img", "nrm.img", "bmp.img"};
};

class Writer {
 public:
  Bytes bytes;
  void byte(uint8_t b) { bytes.push_back(b); }
  void f32(float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  void floats(const float* v, int n) {
    for (int i = 0; i < n; i++) f32(v[i]);
  }
  void zeros(int n) { bytes.insert(bytes.end(), size_t(n), 0); }
  // The current string form: a signed variable-length count (the first byte
  // holds the sign in bit 6 and six bits, then seven bits a byte), 8-bit units.
  void str(const std::string& s) {
    uint32_t m = uint32_t(s.size());
    byte(uint8_t((m & 0x3F) | (m >= 64 ? 0x80 : 0)));
    for (m >>= 6; m; m >>= 7) byte(uint8_t((m & 0x7F) | (m >= 128 ? 0x80 : 0)));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void str32(const std::string& s) {
    const uint32_t n = uint32_t(s.size());
    uint8_t b[4];
    std::memcpy(b, &n, 4);
    bytes.insert(bytes.end(), b, b + 4);
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
};

// Version 0 stores the scales 7..9 as reciprocals and the colours in sRGB;
// fill is what its ignored fields hold.
inline Bytes Build(uint32_t version, const Old& o, float fill = 77) {
  Writer w;
  w.byte(uint8_t(version));
  if (version == 0) {
    w.floats(&o.block[10], 2);
    w.f32(fill), w.f32(fill);
    w.f32(1 / o.block[7]), w.f32(1 / o.block[8]), w.f32(1 / o.block[9]);
    w.f32(o.block[5]);
    w.f32(fill), w.f32(fill);
    w.f32(o.block[12]), w.f32(o.block[13]);
    w.f32(fill), w.f32(fill);
    w.f32(o.block[6]);
    w.f32(fill), w.f32(fill);
    for (int i = 0; i < 3; i++) w.f32(fill);
    w.floats(o.block, 3);
    w.floats(o.colorUnderwater, 3);
    for (int i = 0; i < 3; i++) w.f32(fill);
    w.str32(o.names[0]);
    w.str32(o.names[1]);
    w.str32(o.names[2]);
    return w.bytes;
  }
  if (version == 1) {
    w.floats(o.block, 3);
    w.f32(o.t);
    w.floats(&o.block[4], 10);
    w.floats(o.colorUnderwater, 3);
    for (int i = 0; i < 4; i++) w.f32(fill);
  } else {
    w.floats(o.block, 14);
    w.floats(o.colorUnderwater, 3);
    if (version == 2)
      for (int i = 0; i < 4; i++) w.f32(fill);
    if (version >= 4) {
      w.floats(o.colorShallow, 3);
      w.f32(o.colorDepth);
      w.floats(o.foamColor, 3);
      w.f32(o.foamAmount), w.f32(o.foamDepth), w.f32(o.causticScale), w.f32(o.causticIntensity);
      w.byte(o.waveCount);
      w.f32(o.waveLength), w.f32(o.waveAmplitude), w.f32(o.waveSteepness), w.f32(o.waveAngle);
      if (version >= 5) w.f32(o.waveExtra);
      if (version >= 6) w.f32(o.waveSpeed);
      if (version >= 7) w.floats(o.underDensity, 2);
    }
  }
  for (const std::string& n : o.names) w.str(n);
  return w.bytes;
}

}  // namespace water_bytes
