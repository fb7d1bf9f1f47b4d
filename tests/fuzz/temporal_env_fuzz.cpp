// The OV_VK_TEMPORAL_* switches: the input's lines are the eleven switches'
// texts (an empty line leaves its switch unset, "=" alone sets it empty),
// read and applied to a display without a device.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/log.h"
#include "engine/render/display.h"
#include "engine/render/temporal_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  OV::LogCallback = [](const OV::Str&) {};
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
      continue;
    }
    lines.back() += char(data[i]);
  }
  const char* OV::TemporalEnvText::*fields[] = {
      &OV::TemporalEnvText::mode,          &OV::TemporalEnvText::scale,         &OV::TemporalEnvText::dynamic,
      &OV::TemporalEnvText::targetMs,      &OV::TemporalEnvText::minScale,      &OV::TemporalEnvText::maxScale,
      &OV::TemporalEnvText::hysteresisMs,  &OV::TemporalEnvText::risePerSecond, &OV::TemporalEnvText::fallPerSecond,
      &OV::TemporalEnvText::debug,         &OV::TemporalEnvText::selftest};
  OV::TemporalEnvText env;
  for (size_t i = 0; i < lines.size() && i < std::size(fields); ++i) {
    if (lines[i].empty()) continue;
    env.*fields[i] = lines[i] == "=" ? "" : lines[i].c_str();
  }
  OV::DisplayClass d;
  d.temporalEnvironment(env);
  if (d.temporalScale < 0.5f || d.temporalScale > 1 || d.temporalMode > 6 || d.temporalDebug > 4) __builtin_trap();
  if (d.dynamicMinScale > d.dynamicMaxScale) __builtin_trap();
  if (d.dynamicResolution() && !d.temporalUpscale()) __builtin_trap();
  return 0;
}
