// TimeClass: the frame clock. Measures each frame on the monotonic tick
// counter, refuses start-up hiccups and spikes, smooths the accepted deltas,
// scales them by the game speed and sums the running times; a fixed-delta mode
// makes runs reproducible. One global, Time, advanced once per frame.
//
// currentTime, ms and sleep may be called from any thread; the rest belongs
// to the main thread.
#pragma once
#include <cstdint>

#include "engine/misc/smooth.h"

namespace OV {

// What the clock reads from subsystems above it; the application frame fills it.
struct TimeSettings {
  bool (*vertical_sync)() = nullptr;  // the display's sync flag; null reads as off
};
extern TimeSettings TimeConfig;

class TimeClass {
 public:
  using TickSource = uint64_t (*)();

  void create();
  // Replaces the tick counter (tests drive the clock with it); takes effect
  // like create: the clock restarts at 0.
  void setTickSource(TickSource source, double tick_length);

  double currentTime() const;  // seconds since create
  uint32_t ms() const;
  void update();
  void ignoreFrameDeltas(int n);
  void setFixedDelta(double seconds);
  double fixedDelta() const { return fixed_delta_; }
  static void sleep(int ms);

  uint8_t ignore_frames = 0;
  uint32_t frame = 0;
  uint32_t fps_frames = 0;
  uint64_t start_ticks = 0;
  float fps = 0;
  double fps_time = 0;  // double: sixty sixtieths must reach one second
  float update_time = 0;  // seconds spent in the last state update
  float draw_time = 0;    // seconds spent in the last state draw
  double raw_deltas[3] = {};  // oldest first
  double delta = 0;
  double app_delta = 0;
  double frame_time = 0;
  double running_time = 0;
  double state_time = 0;
  double app_time = 0;
  double speed = 1;
  double tick_length = 1e-9;
  ValueSmoother delta_smoother{3};

 private:
  double realTime() const;
  void shiftRaw(double newest);

  TickSource ticks_ = nullptr;
  double fixed_delta_ = 0;     // 0: off
  double frozen_base_ = 0;     // clock value at the start of the fixed frame
  double freeze_real_ = 0;     // real time when the fixed frame started
  double offset_ = 0;          // keeps the clock from going back after fixed mode
};
extern TimeClass Time;

}  // namespace OV
