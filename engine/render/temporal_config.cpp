// Map: numbers | the switches | the mode | the dynamic step and its self-test
#include "engine/render/temporal_config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/base/env.h"
#include "engine/base/text.h"

namespace OV {
namespace {

// --- Numbers ---

Str F3(double v) { return RealToStr(v, 3); }

// The float rule: the whole text is one finite number within lo..hi.
bool ReadFloat(TemporalEnvResult& r, const char* name, const char* text, float lo, float hi, float& out) {
  if (!*text) {
    r.lines.add(Str("[TemporalUpscale] ") + name + " is empty");
    return false;
  }
  char* end = nullptr;
  // strtod sets errno only on failure, so a stale ERANGE would otherwise reject a good number.
  errno = 0;
  double v = std::strtod(text, &end);
  if (end == text || *end || errno == ERANGE || !std::isfinite(v)) {
    r.lines.add(Str("[TemporalUpscale] invalid ") + name + "='" + DecodeOSName(text) + "'");
    return false;
  }
  if (v < lo || v > hi) {
    r.lines.add(Str("[TemporalUpscale] ") + name + "=" + F3(v) + " is outside " + F3(lo) + ".." + F3(hi));
    return false;
  }
  // Reached only when every check passed; after a failure the caller's value stays as it was.
  out = float(v);
  return true;
}

// One row ties a variable's name to its text field, its result field and its limits through member
// pointers, so a further float switch needs just another row in the table.
struct FloatSwitch {
  const char* name;
  const char* TemporalEnvText::*text;
  float TemporalWorking::*value;
  float lo, hi;
};

constexpr FloatSwitch kFloatSwitches[] = {
    {"OV_VK_TEMPORAL_SCALE", &TemporalEnvText::scale, &TemporalWorking::scale, 0.5f, 1},
    {"OV_VK_TEMPORAL_TARGET_MS", &TemporalEnvText::targetMs, &TemporalWorking::targetMs, 0.1f, 1000},
    {"OV_VK_TEMPORAL_MIN_SCALE", &TemporalEnvText::minScale, &TemporalWorking::minScale, 0.5f, 1},
    {"OV_VK_TEMPORAL_MAX_SCALE", &TemporalEnvText::maxScale, &TemporalWorking::maxScale, 0.5f, 1},
    {"OV_VK_TEMPORAL_HYSTERESIS_MS", &TemporalEnvText::hysteresisMs, &TemporalWorking::hysteresisMs, 0, 1000},
    {"OV_VK_TEMPORAL_RISE_PER_SECOND", &TemporalEnvText::risePerSecond, &TemporalWorking::risePerSecond, 0, 10},
    {"OV_VK_TEMPORAL_FALL_PER_SECOND", &TemporalEnvText::fallPerSecond, &TemporalWorking::fallPerSecond, 0, 10},
};

// --- The mode ---

enum class ModeWord { None, Off, Legacy, Fixed, Native, Dynamic, Unknown };

// Null means the variable is not set and gives None; text that matches no word, including empty
// text, gives Unknown, which is an error.
ModeWord ReadModeWord(const char* text) {
  if (!text) return ModeWord::None;
  struct Word {
    const char* text;
    ModeWord word;
  };
  static constexpr Word kWords[] = {{"off", ModeWord::Off},
                                    {"legacy", ModeWord::Legacy},
                                    {"fixed", ModeWord::Fixed},
                                    {"native", ModeWord::Native},
                                    {"dynamic", ModeWord::Dynamic}};
  for (const Word& w : kWords)
    if (!Compare(text, w.text)) return w.word;
  return ModeWord::Unknown;
}

// Runs after the float switches, so w.scale already holds a valid given scale or else the starting
// value. A conflict clears r.valid but the mode's settings are still applied.
void ApplyMode(TemporalEnvResult& r, const TemporalEnvText& env, ModeWord word) {
  TemporalWorking& w = r.working;
  const bool scale_given = env.scale != nullptr;
  switch (word) {
    case ModeWord::None:
      // A scale without a mode is enough to turn upscaling on; w.dynamic keeps its starting value.
      if (scale_given) w.mode = 5, w.upscale = true;
      return;
    case ModeWord::Off:
      w.dynamic = w.upscale = false;
      return;
    case ModeWord::Legacy:
      // The tolerance absorbs decimal rounding: 0.5004 passes and is then set to exactly 0.5,
      // while 0.51 is refused.
      if (scale_given && std::fabs(w.scale - 0.5f) > 0.0005f) {
        r.lines.add("[TemporalUpscale] legacy mode requires scale 0.50");
        r.valid = false;
      }
      w.mode = 0, w.scale = 0.5f, w.dynamic = false, w.upscale = true;
      return;
    case ModeWord::Native:
      if (scale_given && std::fabs(w.scale - 1.0f) > 0.0005f) {
        r.lines.add("[TemporalUpscale] native mode requires scale 1.00");
        r.valid = false;
      }
      w.scale = 1, w.mode = 5, w.dynamic = false, w.upscale = true;
      return;
    case ModeWord::Fixed:
      if (!scale_given) {
        r.lines.add("[TemporalUpscale] OV_VK_TEMPORAL_MODE=fixed requires OV_VK_TEMPORAL_SCALE");
        r.valid = false;
      }
      w.mode = 5, w.dynamic = false, w.upscale = true;
      return;
    case ModeWord::Dynamic:
      w.mode = 5, w.dynamic = true, w.upscale = true;
      // Without a given scale the dynamic mode starts at the upper limit, which is why the limits
      // must be read before the mode.
      if (!scale_given) w.scale = w.maxScale;
      return;
    case ModeWord::Unknown:
      r.lines.add(Str("[TemporalUpscale] invalid OV_VK_TEMPORAL_MODE='") + DecodeOSName(env.mode) +
                  "' (expected off, legacy, fixed, native, or dynamic)");
      r.valid = false;
      return;
  }
}

const char* const kDynamicNeedsMode =
    "[TemporalUpscale] dynamic resolution requires an enabled temporal mode or explicit scale";

}  // namespace

// --- The switches ---

TemporalEnvText TemporalEnvFromEnvironment() {
  TemporalEnvText e;
  e.mode = EnvGet("OV_VK_TEMPORAL_MODE");
  e.scale = EnvGet("OV_VK_TEMPORAL_SCALE");
  e.dynamic = EnvGet("OV_VK_TEMPORAL_DYNAMIC");
  e.targetMs = EnvGet("OV_VK_TEMPORAL_TARGET_MS");
  e.minScale = EnvGet("OV_VK_TEMPORAL_MIN_SCALE");
  e.maxScale = EnvGet("OV_VK_TEMPORAL_MAX_SCALE");
  e.hysteresisMs = EnvGet("OV_VK_TEMPORAL_HYSTERESIS_MS");
  e.risePerSecond = EnvGet("OV_VK_TEMPORAL_RISE_PER_SECOND");
  e.fallPerSecond = EnvGet("OV_VK_TEMPORAL_FALL_PER_SECOND");
  e.debug = EnvGet("OV_VK_TEMPORAL_DEBUG");
  e.selftest = EnvGet("OV_VK_TEMPORAL_SELFTEST");
  return e;
}

void ReadTemporalEnvironment(const TemporalEnvText& env, const TemporalWorking& start, TemporalEnvResult& r) {
  r.valid = true;
  r.debug = -1;
  r.lines.clear();
  r.working = start;
  TemporalWorking& w = r.working;
  for (const FloatSwitch& s : kFloatSwitches) {
    const char* text = env.*s.text;
    if (text && !ReadFloat(r, s.name, text, s.lo, s.hi, w.*s.value)) r.valid = false;
  }
  // Compares the merged values, so setting just one limit can fail against the other one's
  // starting value: a minimum of 0.9 with a starting maximum of 0.8 is refused.
  if (w.maxScale < w.minScale) {
    r.lines.add(Str("[TemporalUpscale] OV_VK_TEMPORAL_MIN_SCALE=") + F3(w.minScale) + " exceeds OV_VK_TEMPORAL_MAX_SCALE=" +
                F3(w.maxScale));
    r.valid = false;
  }
  bool dynamic_ok = false, dynamic_value = false;
  if (env.dynamic) {
    // Accepts exactly one character. Empty text fails at the first test, so the second character
    // is never read past the terminator.
    dynamic_ok = (env.dynamic[0] == '0' || env.dynamic[0] == '1') && !env.dynamic[1];
    dynamic_value = env.dynamic[0] == '1';
    if (!dynamic_ok) {
      r.lines.add(Str("[TemporalUpscale] invalid OV_VK_TEMPORAL_DYNAMIC='") + DecodeOSName(env.dynamic) +
                  "' (expected 0 or 1)");
      r.valid = false;
    }
  }
  if (env.debug) {
    float debug = 0;
    // Parsed as a float and then required to be whole: "2.0" gives 2, while "2.5" is refused and
    // r.debug stays -1.
    if (!ReadFloat(r, "OV_VK_TEMPORAL_DEBUG", env.debug, 0, 4, debug) || debug != std::floor(debug))
      r.valid = false;
    else
      r.debug = int32_t(debug);
  }
  const ModeWord word = ReadModeWord(env.mode);
  ApplyMode(r, env, word);
  if (env.dynamic && dynamic_ok) {
    // A recognised mode has already decided w.dynamic, so this switch may only agree with it:
    // fixed with 1, or dynamic with 0, is a conflict. With no mode, or an unknown one, the switch
    // sets the value itself.
    if (word != ModeWord::None && word != ModeWord::Unknown && w.dynamic != dynamic_value) {
      r.lines.add(Str("[TemporalUpscale] OV_VK_TEMPORAL_DYNAMIC=") + int32_t(dynamic_value) +
                  " conflicts with OV_VK_TEMPORAL_MODE='" + DecodeOSName(env.mode) + "'");
      r.valid = false;
      // With mode off, w.dynamic stays false and the check further down would not fire, so its
      // message is added here.
      if (dynamic_value && !w.upscale) r.lines.add(kDynamicNeedsMode);
    } else {
      w.dynamic = dynamic_value;
    }
  }
  // Catches dynamic switched on with neither a mode nor a scale when the starting values have
  // upscaling off.
  if (w.dynamic && !w.upscale) {
    r.lines.add(kDynamicNeedsMode);
    r.valid = false;
  }
  r.logMode = env.mode || env.scale || env.dynamic;
}

// Returns 1 to 5 for the listed steps and 6 for a scale between them: 0.67 gives 2, 0.6 gives 6.
int32_t TemporalModeOfScale(float scale) {
  static constexpr float kSteps[] = {0.5f, 0.67f, 0.75f, 0.83f, 1.0f};
  for (int i = 0; i < 5; ++i)
    if (std::fabs(scale - kSteps[i]) <= 0.0005f) return i + 1;
  return 6;
}

// Half scale gives log2(0.5) = -1, and antialiasing takes it to -1.5. Raising the scale to at
// least 0.5 first keeps zero or negative input out of the logarithm; without upscaling the scale
// is ignored.
float TemporalMipBias(bool upscale, float scale, bool antiAlias) {
  float bias = (upscale ? std::log2(std::fmax(scale, 0.5f)) : 0.0f) - (antiAlias ? 0.5f : 0.0f);
  return std::fmin(std::fmax(bias, -15.9f), 15.9f);
}

// --- The dynamic step and its self-test ---

float TemporalDynamicStep(float current, float ratio, float maxUp, float maxDown) {
  // The pixel count grows with the square of the scale, hence the root: a ratio of 4 asks for
  // twice the scale. A ratio above 1 raises it, below 1 lowers it.
  float c = current * std::sqrt(ratio);
  c = std::fmin(std::fmax(c, 0.5f), 1.0f);
  c = std::fmin(std::fmax(c, current - maxDown), current + maxUp);
  // Rounds to 1/64 steps back towards current, so the step limits still hold; current should
  // itself be a multiple of 1/64. From 0.65625 with ratio 0.67276 the wish is about 0.538, maxDown
  // 0.07 stops it at 0.58625, and 37.52 sixty-fourths round up to 38, or 0.59375.
  if (c > current) return std::floor(c * 64) / 64;
  if (c < current) return std::ceil(c * 64) / 64;
  return current;
}

// Returns the number of failed cases and puts the total in cases. Results are compared exactly,
// which works because multiples of 1/64 have exact float values.
int32_t TemporalSelfTestFailures(int32_t& cases) {
  struct Case {
    float current, ratio, maxUp, maxDown, expected;
  };
  // Rises stop 0.02 above the scale and round down; falls stop 0.07 (or 0.007)
  // below it and round up, so a small band can leave the scale where it was.
  static constexpr Case kCases[] = {
      {0.65625f, 1.0231607f, 0.02f, 0.07f, 0.65625f},     {0.65625f, 1.0231607f, 0.02f, 0.007f, 0.65625f},
      {0.65625f, 2.9030356f, 0.02f, 0.07f, 0.671875f},    {0.65625f, 2.9030356f, 0.02f, 0.007f, 0.671875f},
      {0.65625f, 0.98092854f, 0.02f, 0.07f, 0.65625f},    {0.65625f, 0.98092854f, 0.02f, 0.007f, 0.65625f},
      {0.65625f, 0.67276f, 0.02f, 0.07f, 0.59375f},       {0.65625f, 0.67276f, 0.02f, 0.007f, 0.65625f},
      {0.640625f, 1.0231607f, 0.02f, 0.07f, 0.640625f},   {0.640625f, 1.0231607f, 0.02f, 0.007f, 0.640625f},
      {0.640625f, 2.9030356f, 0.02f, 0.07f, 0.65625f},    {0.640625f, 2.9030356f, 0.02f, 0.007f, 0.65625f},
      {0.640625f, 0.98092854f, 0.02f, 0.07f, 0.640625f},  {0.640625f, 0.98092854f, 0.02f, 0.007f, 0.640625f},
      {0.640625f, 0.67276f, 0.02f, 0.07f, 0.578125f},     {0.640625f, 0.67276f, 0.02f, 0.007f, 0.640625f},
      {1.0f, 2.9030356f, 0.02f, 0.07f, 1.0f},             {0.5f, 0.67276f, 0.02f, 0.07f, 0.5f},
      {0.515625f, 0.67276f, 0.02f, 0.07f, 0.5f},
  };
  cases = int32_t(sizeof kCases / sizeof kCases[0]);
  int32_t failed = 0;
  for (const Case& c : kCases)
    if (TemporalDynamicStep(c.current, c.ratio, c.maxUp, c.maxDown) != c.expected) ++failed;
  return failed;
}

}  // namespace OV
