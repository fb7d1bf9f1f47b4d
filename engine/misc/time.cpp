/*
 * Turns a tick counter into the game clock and its per-frame deltas. setTickSource fixes the
 * starting tick, and update then measures the time since the previous frame, leaves spikes out,
 * smooths the rest and feeds the running sums. In fixed-delta mode frame_time advances by a set
 * step instead, and currentTime reads from that frame's base until the mode ends.
 */
#include "engine/misc/time.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <time.h>

#include "engine/misc/init_step_log.h"
#include "platform/ticks.h"

namespace OV {

TimeSettings TimeConfig;
TimeClass Time;

void TimeClass::create() {
  LogInitStep("TimeClass.create");
  setTickSource(ticks_ ? ticks_ : &platform::MonotonicTicks,
                ticks_ ? tick_length : platform::TickLength());
}

void TimeClass::setTickSource(TickSource source, double length) {
  ticks_ = source;
  tick_length = length;
  start_ticks = ticks_();
}

double TimeClass::realTime() const {
  if (!ticks_) return 0;
  return double(ticks_() - start_ticks) * tick_length;
}

double TimeClass::currentTime() const {
  double real = realTime();
  // Real time still moves the clock inside a fixed frame, but for at most nine tenths of the step:
  // with base 5 and step 0.1 it stops at 5.09, and the next update sets 5.1.
  if (fixed_delta_ > 0) return frozen_base_ + std::clamp(real - freeze_real_, 0.0, 0.9 * fixed_delta_);
  return offset_ + real;
}

uint32_t TimeClass::ms() const {
  if (fixed_delta_ <= 0 && offset_ == 0) return uint32_t(realTime() * 1000);
  return uint32_t(currentTime() * 1000);
}

void TimeClass::shiftRaw(double newest) {
  raw_deltas[0] = raw_deltas[1];
  raw_deltas[1] = raw_deltas[2];
  raw_deltas[2] = newest;
}

void TimeClass::update() {
  if (fixed_delta_ > 0) {
    frozen_base_ = frame_time + fixed_delta_;
    freeze_real_ = realTime();
    shiftRaw(fixed_delta_);
    delta = fixed_delta_;
    ignore_frames = 0;
    frame_time = frozen_base_;
  } else {
    double now = currentTime();
    double raw = now - frame_time;
    frame_time = now;
    const double d0 = raw_deltas[0], d1 = raw_deltas[1], d2 = raw_deltas[2];
    shiftRaw(raw);
    // A refused delta has already entered raw_deltas, so a lasting slowdown is refused once: after
    // 16 ms frames a 100 ms frame is a spike, a second one is not.
    bool spike = raw > 3 * d2;
    if (spike && TimeConfig.vertical_sync && TimeConfig.vertical_sync())
      spike = raw > 5 * (std::fabs(d1 - d0) + std::fabs(d2 - d1) + std::fabs(d2 - d0));
    if (ignore_frames) --ignore_frames;
    else if (!spike) delta = delta_smoother.update(raw);
  }

  app_delta = speed * delta;
  running_time += delta;
  state_time += delta;
  app_time += app_delta;

  ++frame;
  ++fps_frames;
  fps_time += raw_deltas[2];
  if (fps_time >= 1 - 1e-9) {
    fps = float(fps_frames / fps_time);
    fps_frames = 0;
    fps_time = 0;
  }
}

void TimeClass::ignoreFrameDeltas(int n) {
  if (n > ignore_frames) ignore_frames = uint8_t(std::min(n, 255));
}

void TimeClass::setFixedDelta(double x) {
  x = std::max(x, 0.0);
  if (x == fixed_delta_) return;
  if (fixed_delta_ == 0) {
    frozen_base_ = frame_time;
    freeze_real_ = realTime();
  }
  if (x > 0) {
    fixed_delta_ = x;
    return;
  }
  // Read before the mode is cleared, since currentTime depends on it. The larger offset wins, and
  // the one ignored frame keeps any forward jump out of delta.
  double t = currentTime();
  fixed_delta_ = 0;
  offset_ = std::max(offset_, t - realTime());
  ignoreFrameDeltas(1);
}

void TimeClass::sleep(int ms) {
  if (ms <= 0) return;
  timespec t{ms / 1000, long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

}  // namespace OV
