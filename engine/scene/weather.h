// Weather presets (WeatherParams, the default weather of every environment),
// the one weather object (Weather) and the one wind object (Wind). The passes
// that animate and draw them are not built: these are the data they receive.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/image/image.h"
#include "engine/math/vec4.h"
#include "engine/memory/memc.h"
#include "engine/sound/sound.h"

namespace OV {

// --- Presets ---
// w0 .. w18 in this order; w11 is a byte, the others floats.
struct WeatherParams {
  float w[11];  // w0 .. w10
  uint8_t w11;
  float v[7];   // w12 .. w18

  float value(int i) const { return i < 11 ? w[i] : i == 11 ? float(w11) : v[i - 12]; }
  void set(int i, float x);  // w11 takes x as a byte
};
inline constexpr int WeatherParamCount = 19;
inline constexpr int WeatherPresetCount = 7;

// A value's range: lo and hi (hi < lo: no upper bound; any: neither).
struct WeatherRange {
  float lo, hi;
  bool any;
};
// The ranges of w0 .. w18 (w11 as a byte at most 2).
const WeatherRange& WeatherParamRange(int i);
// x within the range; NaN takes the lower bound (0 for an unbounded value).
float WeatherClamp(const WeatherRange& r, float x);

// Preset 0 for every type other than 1 .. 6.
WeatherParams WeatherPreset(int type);

// --- The weather object ---
class WeatherClass {
 public:
  struct ThunderPending {
    float time = 0, strength = 0;
    Vec pos{0, 0, 0};
  };
  struct Drop {
    Vec pos{0, 0, 0}, vel{0, 0, 0};
    float life = 0;
  };

  uint8_t switches[4] = {1, 1, 1, 1};
  uint8_t switchE = 1;
  float valuesA[3] = {0.35f, 0.2f, 0.72f};
  int32_t pairs[2][2] = {{4096, -1}, {2048, -1}};
  float valuesB[3] = {14, 12, 12};
  uint8_t bytes[4] = {1, 0, 1, 1};
  float valuesC[6] = {0.012f, 0.35f, 11, 0.08f, 0.02f, 1.6f};
  Str names[3];
  uint8_t zeroBytes[11] = {};
  WeatherParams current, target, blended;  // preset 0 each
  float blend = 1;
  uint8_t stateA[32] = {};
  Vec4 tint{1, 1, 1, 1};
  float scaleA = 1, scaleB = 1;
  uint8_t stateB[32] = {};
  float lastTime = -1;
  Memc<ThunderPending> thunder;
  Memc<Drop> drops;
  Image image;
  uint32_t generator[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x6A09E667u};  // read by nothing
  uint8_t stateC[16] = {};
  Sound sounds[2];
  Str soundNames[2];

  WeatherClass();
  ~WeatherClass();  // the order the members were built in, reversed
  WeatherClass(const WeatherClass&) = delete;
  WeatherClass& operator=(const WeatherClass&) = delete;

  // The renderer's delete step: the image goes and the file's counters are zeroed.
  void del();
};
extern WeatherClass Weather;
// The file-level counters del zeroes (read by the weather pass).
extern int32_t WeatherCounters[4];

// --- Wind ---
class WindClass {
 public:
  struct ClothLink {
    const void* cloth = nullptr;
    float weight = 0;
    int32_t index = 0;
  };
  Vec4 dir{0, 0, 0.3f, 0};
  float strength = 1;
  uint8_t state[24] = {};
  uint8_t flagA = 0, flagB = 0;
  Memc<ClothLink> cloths;
};
extern WindClass Wind;

}  // namespace OV
