// "MTRL" files of every version, laid out byte by byte from what each version
// stores. The engine writes only the current version (tools/gamedata); the
// tests and fuzz seeds make their older fixtures here.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file/file.h"

namespace mtrl {

using Bytes = std::vector<uint8_t>;

// A material as an old file describes it. A, B and C are the values older
// versions store in place of the roughness and reflectance pairs.
struct Old {
  uint8_t cull = 1, lodDetail = 0, technique = 0;
  float color[4] = {1, 1, 1, 1};
  float emissive[3] = {0, 0, 0};
  float emissiveGlow = 0, roughMul = 0, roughAdd = 1, reflectMul = 0.96f, reflectAdd = 0.04f;
  float glow = 0, normal = 0, bump = 0, detailPower = 0.3f, textureScale = 4, uvScale = 1;
  float a = 0, b = 0, c = 0;
  std::string colorMap, normalMap, extraMap, detailMap, emissiveMap;
  std::string skipped = "Skipped.img";  // what the dropped names hold
  float extra[10] = {0, 0.8f, 0.2f, 0.34f, 0.1f, 0.25f, 0.5f, 0.5f, 1, 0.5f};
};

class Writer {
 public:
  Bytes bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  void raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void f32(float v) { raw(&v, 4); }
  void floats(const float* v, int n) { raw(v, size_t(n) * 4); }
  void u32(uint32_t v) { raw(&v, 4); }
  void varUInt(uint32_t v) {
    while (v >= 0x80) {
      u8(uint8_t(v | 0x80));
      v >>= 7;
    }
    u8(uint8_t(v));
  }
  // The current string form: a var-int length (positive: 8-bit units).
  void str(const std::string& s) {
    OV::File f;
    f.openWriteMemBlocks(256);
    f.putStr(s.c_str());
    append(f);
  }
  // The previous form: a flag bit 6 in the first byte, magnitude n - 1.
  void strPrev(const std::string& s) {
    if (s.empty()) {
      u8(0);
      return;
    }
    uint32_t m = uint32_t(s.size() - 1);
    uint8_t first = uint8_t(0x40 | (m & 0x3F));
    m >>= 6;
    u8(uint8_t(first | (m ? 0x80 : 0)));
    while (m) {
      u8(uint8_t((m & 0x7F) | (m >= 0x80 ? 0x80 : 0)));
      m >>= 7;
    }
    raw(s.data(), s.size());
  }
  void str32(const std::string& s) {
    u32(uint32_t(s.size()));
    raw(s.data(), s.size());
  }
  // Raw 8-bit: an int32 count, then the bytes and their terminating zero.
  void raw8(const std::string& s) {
    u32(uint32_t(s.size()));
    raw(s.data(), s.size());
    u8(0);
  }
  void fixed80(const std::string& s) {
    char field[80] = {};
    memcpy(field, s.data(), s.size() < 80 ? s.size() : 80);
    raw(field, 80);
  }

 private:
  void append(OV::File& f) {
    f.pos(0);
    std::vector<uint8_t> b(size_t(f.size()));
    f.get(b.data(), int(b.size()));
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
};

inline void Magic(Writer& w, uint32_t version) {
  w.raw("MTRL", 4);
  w.varUInt(version);
}

// Versions 0 .. 18 of m, as each stores it.
inline Bytes Build(uint32_t version, const Old& m) {
  Writer w;
  Magic(w, version);
  auto name = [&](const std::string& s) {
    if (version >= 9) w.str(s);
    else if (version == 8) w.strPrev(s);
    else if (version >= 4) w.str32(s);
    else if (version >= 1) w.raw8(s);
    else w.fixed80(s);
  };
  if (version >= 13) {
    w.u8(m.cull);
    if (version >= 14) w.u8(m.lodDetail);
    w.u8(m.technique);
    w.floats(m.color, 4), w.floats(m.emissive, 3), w.f32(m.emissiveGlow), w.f32(m.roughMul), w.f32(m.roughAdd);
    w.f32(m.reflectMul), w.f32(m.reflectAdd), w.f32(m.glow), w.f32(m.normal), w.f32(m.bump);
    w.f32(m.detailPower), w.f32(m.textureScale), w.f32(m.uvScale);
    name(m.colorMap), name(m.normalMap), name(m.extraMap), name(m.detailMap);
    if (version <= 14) name(m.skipped);
    name(m.emissiveMap);
    if (version >= 16) w.floats(m.extra, version == 16 ? 1 : version == 17 ? 7 : 10);
    return w.bytes;
  }
  if (version >= 10) {
    w.u8(m.cull), w.u8(m.technique);
    w.floats(m.color, 4), w.floats(m.emissive, 3);
    if (version == 12) w.f32(m.roughMul), w.f32(m.roughAdd), w.f32(m.reflectMul), w.f32(m.reflectAdd);
    if (version == 11) w.f32(m.a), w.f32(m.reflectMul), w.f32(m.reflectAdd);
    if (version == 10) w.f32(m.a), w.f32(m.b);
    w.f32(m.glow), w.f32(m.normal), w.f32(m.bump), w.f32(m.detailPower), w.f32(m.textureScale), w.f32(m.uvScale);
    name(m.colorMap), name(m.normalMap), name(m.extraMap), name(m.detailMap), name(m.skipped), name(m.emissiveMap);
    return w.bytes;
  }
  if (version >= 3) {
    if (version >= 8) w.u8(m.cull), w.u8(m.technique);
    w.floats(m.color, 4), w.floats(m.emissive, 3), w.f32(m.a), w.f32(m.c), w.f32(m.glow), w.f32(m.normal);
    w.f32(m.bump);
    if (version >= 4) w.f32(m.uvScale);
    w.f32(m.textureScale), w.f32(m.detailPower), w.f32(m.b);
    if (version <= 7) w.u8(m.cull), w.u8(m.technique);
    name(m.colorMap), name(m.normalMap), name(m.detailMap), name(m.skipped);
    if (version >= 6) name(m.skipped);
    name(m.emissiveMap);
    if (version == 5 || version == 6) w.raw8(m.skipped);
    if (version >= 7) name(m.skipped), name(m.skipped);
    return w.bytes;
  }
  // 0 .. 2: a byte after the version, no emissive colour or uvScale.
  w.u8(0);
  w.floats(m.color, 4), w.f32(m.a);
  if (version == 2) w.f32(m.c);
  w.f32(m.glow), w.f32(m.normal), w.f32(m.bump), w.f32(m.textureScale), w.f32(m.detailPower), w.f32(m.b);
  w.u8(m.cull), w.u8(m.technique);
  name(m.colorMap), name(m.normalMap), name(m.detailMap), name(m.skipped);
  return w.bytes;
}

}  // namespace mtrl
