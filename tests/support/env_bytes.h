// Environment files ("ENV") of every version and block sub-version, laid out
// byte by byte from what each stores (the engine's writer makes only
// version 2 with the newest sub-versions, tools/gamedata). Fields get
// distinct values, so a test can tell which field a reader took a value for.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace env_bytes {

using Bytes = std::vector<uint8_t>;

struct EnvRecipe {
  uint32_t version = 2;
  uint32_t ambient = 1, legacy = 2, clouds = 0, fog = 0, sky = 1, atmosphere = 1, sun = 1, weather = 0;
  // ambient
  uint8_t ambientOn = 0;
  float ambientColor[3] = {0.1f, 0.2f, 0.3f}, nsColor[3] = {0.04f, 0.05f, 0.06f};
  // clouds
  uint8_t cloudsOn = 0;
  float verticalScale = 1.5f;
  float layerScale[4] = {1, 2, 3, 4};
  std::string layerImage[4];
  // fog
  uint8_t fogOn = 1, fogSecond = 1;
  float fogDensity = 0.07f, fogColor[3] = {0.6f, 0.7f, 0.8f};
  // sky
  uint8_t skyOn = 0, atmosphereFlag = 1;
  float fraction = 0.6f, densityExp = 0.5f, horizonExp = 2.5f;
  std::string skyImage[2];
  // atmosphere
  uint8_t atmosphereOn = 0;
  float atmosphereFirst = 6000;  // the first of the 18 floats; the rest i + 1
  float fifthVec[3] = {0.5f, 0.25f, 0.125f};
  // sun
  uint8_t sunOn = 0, sunIgnored = 77, sunSecond = 200;
  float sunDirection[3] = {0, 1, 0};
  std::string sunImage;              // sub-version 0
  std::vector<uint8_t> sunUid;       // sub-version 1: the length byte's payload
  int sunUidLength = -1;             // the length byte when not the payload's size
  // weather
  uint8_t header[8] = {1, 0, 0, 0, 0, 0, 3, 1};
  float values[19] = {5, 0.5f, 0.5f, 0.5f, 2, 0.5f, 0.5f, -3, 4, -5, 6, 0.5f, 0.5f, 0.5f, 0.5f, 7, 0.5f, 0.5f, 8};
};

class Writer {
 public:
  Bytes bytes;
  void byte(uint8_t b) { bytes.push_back(b); }
  void raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void f32(float v) { raw(&v, 4); }
  void i32(int32_t v) { raw(&v, 4); }
  void floats(const float* v, int n) {
    for (int i = 0; i < n; i++) f32(v[i]);
  }
  void list(std::initializer_list<float> v) {
    for (float x : v) f32(x);
  }
  void varUInt(uint32_t v) {
    for (int n = 0; n < 4 && v >= 0x80; n++, v >>= 7) byte(uint8_t(v | 0x80));
    byte(uint8_t(v));
  }
  // The 32-bit-length form with 8-bit units.
  void str32(const std::string& s) {
    i32(int32_t(s.size()));
    raw(s.data(), s.size());
  }
};

inline Bytes Build(const EnvRecipe& s) {
  Writer w;
  w.raw("ENV", 4);
  w.varUInt(s.version);
  w.varUInt(s.ambient);
  w.byte(s.ambientOn);
  w.floats(s.ambientColor, 3);
  if (s.ambient == 1) w.floats(s.nsColor, 3);
  if (s.version == 0) {
    static constexpr int Bytes[5][2] = {{4, 4}, {4, 4}, {5, 3}, {4, 3}, {1, 4}};
    w.varUInt(s.legacy);
    const int row = s.legacy < 5 ? int(s.legacy) : 0;
    for (int i = 0; i < Bytes[row][0]; i++) w.byte(uint8_t(0xA0 + i));
    for (int i = 0; i < Bytes[row][1]; i++) w.f32(100.0f + float(i));
  }
  w.varUInt(s.clouds);
  w.byte(s.cloudsOn);
  w.f32(s.verticalScale);
  w.f32(-9);  // discarded
  for (int i = 0; i < 4; i++) {
    w.f32(s.layerScale[i]);
    w.f32(0.1f * float(i + 1));
    w.f32(0.2f * float(i + 1));
    w.list({0.5f, 0.5f, 0.5f, float(i) / 4});
    w.str32(s.layerImage[i]);
  }
  w.varUInt(s.fog);
  w.byte(s.fogOn);
  w.byte(s.fogSecond);
  w.f32(s.fogDensity);
  w.floats(s.fogColor, 3);
  w.varUInt(s.sky);
  w.byte(s.skyOn);
  w.f32(s.fraction);
  w.f32(s.densityExp);
  w.f32(s.horizonExp);
  w.list({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
  w.list({0, 0, 1, 0, 1, 0, -1, 0, 0});
  w.str32(s.skyImage[0]);
  w.str32(s.skyImage[1]);
  if (s.sky == 1) {
    w.byte(s.atmosphereFlag);
    w.varUInt(s.atmosphere);
    w.byte(s.atmosphereOn);
    w.f32(s.atmosphereFirst);
    for (int i = 1; i < 18; i++) w.f32(float(i + 1));
    for (int i = 0; i < 4; i++) w.list({float(i), float(i), float(i)});
    if (s.atmosphere == 1) {
      w.floats(s.fifthVec, 3);
      w.list({9, 9, 9});
    }
    for (int32_t n : {64, 32, 8, 16}) w.i32(n);
  }
  w.varUInt(s.sun);
  w.byte(s.sunOn);
  if (s.sun == 0) w.byte(s.sunIgnored);
  w.byte(s.sunSecond);
  w.list({1, 2, 3});
  w.floats(s.sunDirection, 3);
  w.list({0.9f, 0.8f, 0.7f, 0.3f, 0.2f, 0.1f, 1, 0.5f, 0.5f, 1});
  if (s.sun == 0) {
    w.str32(s.sunImage);
  } else {
    w.byte(uint8_t(s.sunUidLength >= 0 ? s.sunUidLength : int(s.sunUid.size())));
    w.raw(s.sunUid.data(), s.sunUid.size());
  }
  if (s.version == 2) {
    w.varUInt(s.weather);
    w.raw(s.header, 8);
    w.floats(s.values, 19);
  }
  return w.bytes;
}

}  // namespace env_bytes
