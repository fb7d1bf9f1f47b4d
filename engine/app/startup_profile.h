// The start-up frame profile: when OV_STARTUP_FRAME_PROFILE names a file, the
// whole-frame CPU time of the first frames is captured and written there as
// one JSON document with its summary (median, p95, p99, max, 1% low fps),
// as soon as enough frames were taken, else when the application ends.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/memc.h"

namespace OV {

// Three-way comparison of two reals (-1, 0, +1), the order the samples are sorted in.
int Compare(const double& a, const double& b);

struct StartupFrameSample {
  uint32_t app_frame = 0;
  double cpu_ms = 0;
};

struct StartupFrameProfileState {
  bool initialised = false, enabled = false, written = false, capture_done = false;
  Str path;
  Str8 suite, workload, mode, run;
  int32_t requested = 0;
  Memc<StartupFrameSample> samples;
  double frame_start = 0;
};
extern StartupFrameProfileState StartupFrameProfile;

// OV_STARTUP_FRAME_PROFILE_FRAMES: a non-empty run of decimal digits, 1..10000.
bool ParseStartupFrameCount(const char* text, int32_t& count);
// The document of the samples as they stand.
Str8 StartupFrameProfileDocument(const StartupFrameProfileState& s, bool complete);

void StartupFrameProfileInit();  // once; later calls return at once
bool StartupFrameProfileWrite(bool complete);
void StartupFrameProfileFrameBegin();
void StartupFrameProfileFrameEnd();
void StartupFrameProfileAtDelete();

}  // namespace OV
