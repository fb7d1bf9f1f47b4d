// The temporal upscaler's start-up switches (OV_VK_TEMPORAL_*): their reading
// and validation into a working configuration with the log lines they give,
// and the step arithmetic of dynamic resolution with its self-test. The
// switches are outside text: every reader takes any bytes.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/memc.h"

namespace OV {

// The switches' texts; null when not set.
struct TemporalEnvText {
  const char* mode = nullptr;
  const char* scale = nullptr;
  const char* dynamic = nullptr;
  const char* targetMs = nullptr;
  const char* minScale = nullptr;
  const char* maxScale = nullptr;
  const char* hysteresisMs = nullptr;
  const char* risePerSecond = nullptr;
  const char* fallPerSecond = nullptr;
  const char* debug = nullptr;
  const char* selftest = nullptr;
};
TemporalEnvText TemporalEnvFromEnvironment();

// The working copies: they start from the display's members.
struct TemporalWorking {
  bool upscale = false, dynamic = false;
  int32_t mode = 0;  // 0 legacy, else the scale step
  float scale = 0.5f;
  float targetMs = 16.667f, minScale = 0.5f, maxScale = 1.0f;
  float hysteresisMs = 0.5f, risePerSecond = 0.1f, fallPerSecond = 0.35f;
};

struct TemporalEnvResult {
  bool valid = true;
  TemporalWorking working;
  int32_t debug = -1;        // the debug view to apply at once; -1 none
  bool logMode = false;      // mode, scale or dynamic was set: the final mode line is due
  Memc<Str> lines;           // the messages, in order
};
void ReadTemporalEnvironment(const TemporalEnvText& env, const TemporalWorking& start, TemporalEnvResult& out);

// The scale step of a render scale: 0.5 -> 1, 0.67 -> 2, 0.75 -> 3, 0.83 -> 4, 1.0 -> 5, else 6.
int32_t TemporalModeOfScale(float scale);

// The texture mip bias that follows the render scale, within -15.9..15.9.
float TemporalMipBias(bool upscale, float scale, bool antiAlias);

// One dynamic-resolution step: current x sqrt(frame-time ratio), within 0.5..1
// and at most maxUp above or maxDown below the current scale, on 1/64 steps
// (down when rising, up when falling).
float TemporalDynamicStep(float current, float ratio, float maxUp, float maxDown);
// The fixed cases of the step arithmetic; returns how many failed.
int32_t TemporalSelfTestFailures(int32_t& cases);

}  // namespace OV
