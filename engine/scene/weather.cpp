// Map: presets (table, ranges, clamp) | the weather object | wind
#include "engine/scene/weather.h"

#include <cmath>

namespace OV {

// --- Presets ---

namespace {

// Rows w0 .. w18, columns presets 0 .. 6.
constexpr float PresetTable[WeatherParamCount][WeatherPresetCount] = {
    {0, 0.45f, 0.94f, 0.95f, 1, 0.9f, 0.6f},
    {0.2f, 0.35f, 0.12f, 0.28f, 0.65f, 0.4f, 0.2f},
    {0.5f, 0.5f, 0.7f, 0.9f, 1, 0.85f, 0.6f},
    {1, 2.25f, 2.75f, 1, 0.9f, 2.5f, 1.5f},
    {0, 0.45f, 0.9f, 0.95f, 1, 0.85f, 0.35f},
    {0, 0, 0.05f, 0.12f, 0.2f, 0.15f, 0.6f},
    {0, 0, 0, 0, 0, 0, 0},
    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
    {0, 0, 0, 0, 0, 0, 0},
    {2, 4, 5, 7, 14, 5, 1.5f},
    {0.2f, 0.3f, 0.3f, 0.45f, 0.8f, 0.4f, 0.15f},
    {0, 0, 0, 1, 1, 2, 0},
    {0, 0, 0, 0.6f, 1, 0.7f, 0},
    {0, 0, 0.1f, 0.8f, 1, 0.3f, 0.4f},
    {1, 0.72f, 0.12f, 0.09f, 0.035f, 0.18f, 0.22f},
    {1, 1, 1.05f, 0.74f, 0.58f, 0.95f, 0.88f},
    {1, 1, 0.95f, 0.7f, 0.55f, 0.85f, 0.75f},
    {1, 1, 0.65f, 0.35f, 0.15f, 0.4f, 0.5f},
    {0, 0, 0, 0, 2, 0, 0},
};

// AtLeast0 has hi below lo, which WeatherClamp reads as no upper bound. The lo of Any serves only
// as the result for NaN.
constexpr WeatherRange Unit{0, 1, false}, AtLeast0{0, -1, false}, Any{0, 0, true};
// The position is the parameter index, in the row order of PresetTable; entry 11 is the byte,
// limited to 2.
constexpr WeatherRange Ranges[WeatherParamCount] = {
    Unit, Unit, Unit, AtLeast0, Unit, Unit, Any, AtLeast0, Any, AtLeast0,
    Unit, {0, 2, false}, Unit, Unit, Unit, AtLeast0, Unit, Unit, AtLeast0,
};

}  // namespace

// Mirrors value(): 0 to 10 go to w, 11 to the byte, 12 to 18 to v[0] to v[6]. The byte drops the
// fraction, so 1.9 becomes 1, and x must fit a byte there. The index is not checked.
void WeatherParams::set(int i, float x) {
  if (i < 11) w[i] = x;
  else if (i == 11) w11 = uint8_t(x);
  else v[i - 12] = x;
}

const WeatherRange& WeatherParamRange(int i) { return Ranges[i]; }

float WeatherClamp(const WeatherRange& r, float x) {
  if (std::isnan(x)) return r.lo;  // a NaN passes every comparison: it takes the lower bound
  if (r.any) return x;
  if (x < r.lo) return r.lo;
  // With Unit, 1.5 becomes 1; with AtLeast0, 40 passes because hi is -1.
  if (r.hi >= r.lo && x > r.hi) return r.hi;
  return x;
}

WeatherParams WeatherPreset(int type) {
  // Keeps the column inside the table: -1 and 7 both give preset 0.
  const int column = type >= 1 && type < WeatherPresetCount ? type : 0;
  WeatherParams p{};
  for (int i = 0; i < WeatherParamCount; i++) p.set(i, PresetTable[i][column]);
  return p;
}

// --- The weather object ---

WeatherClass Weather;
int32_t WeatherCounters[4] = {};

// target and blended copy current, so current must stay declared before them.
WeatherClass::WeatherClass() : current(WeatherPreset(0)), target(current), blended(current) {}

WeatherClass::~WeatherClass() {
  for (Str& s : soundNames) s.del();
  for (Sound& s : sounds) s.del();
  image.del();
  drops.del();
  thunder.del();
  for (Str& s : names) s.del();
}

// Sounds, drops, pending thunder and the presets stay; the destructor releases the containers and
// sounds.
void WeatherClass::del() {
  image.del();
  for (int32_t& c : WeatherCounters) c = 0;
}

// --- Wind ---

WindClass Wind;

}  // namespace OV
