/*
 * Runs TimeClass on a fake tick counter, so frame lengths are exact and no real time passes,
 * except in the last two tests, which use create. The fixture points the clock at that counter,
 * and frame advances the ticks and then calls update, which measures the step. From there the
 * tests follow the delta through spike rejection, smoothing, speed and fixed steps to the time
 * totals.
 */
#include "engine/misc/time.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/misc/cpu.h"
#include "engine/misc/init_step_log.h"

using namespace OV;

namespace {

uint64_t fake_ticks = 0;  // nanoseconds
uint64_t FakeTicks() { return fake_ticks; }
bool vsync_on = false;
bool VerticalSync() { return vsync_on; }

class FrameClock : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts away from zero, so the clock has to count from the tick at which the source was set.
    // It must be assigned before setTickSource.
    fake_ticks = 1000;
    vsync_on = false;
    TimeConfig.vertical_sync = &VerticalSync;
    clock.setTickSource(&FakeTicks, 1e-9);
  }
  // TimeConfig is shared by the whole process, so the hook is removed for later tests.
  void TearDown() override { TimeConfig.vertical_sync = nullptr; }

  static void frame(TimeClass& c, double seconds) {
    // Adding 0.5 rounds to the nearest nanosecond; plain truncation could lose a tick to
    // floating-point error.
    fake_ticks += uint64_t(seconds * 1e9 + 0.5);
    c.update();
  }
  void frame(double seconds) { frame(clock, seconds); }
  void steady(int frames, double seconds) {
    for (int i = 0; i < frames; ++i) frame(seconds);
  }

  TimeClass clock;
};

}  // namespace

TEST_F(FrameClock, SteadyFramesGiveTheirDuration) {
  steady(10, 0.016);
  EXPECT_NEAR(clock.delta, 0.016, 1e-9);
  EXPECT_EQ(clock.frame, 10u);
  EXPECT_NEAR(clock.frame_time, 0.16, 1e-9);
}

TEST_F(FrameClock, IgnoredFrameKeepsThePreviousDelta) {
  steady(10, 0.016);
  clock.ignoreFrameDeltas(1);
  const double running = clock.running_time;
  frame(0.040);  // not a spike (< 3x), but not trusted
  // The measured 0.040 is dropped and the previous 0.016 is used again, for the running time as
  // well.
  EXPECT_NEAR(clock.delta, 0.016, 1e-9);
  EXPECT_NEAR(clock.running_time, running + 0.016, 1e-9);
  EXPECT_EQ(clock.ignore_frames, 0);
}

TEST_F(FrameClock, IgnoreFrameDeltasOnlyRaisesTheCount) {
  clock.ignoreFrameDeltas(2);
  clock.ignoreFrameDeltas(1);
  EXPECT_EQ(clock.ignore_frames, 2);
}

TEST_F(FrameClock, StallAfterSteadyFramesIsASpike) {
  steady(10, 0.016);
  const double running = clock.running_time, app = clock.app_time;
  // One second is far above three times the last 0.016, so the clock advances by the old delta
  // instead.
  frame(1.0);
  EXPECT_NEAR(clock.delta, 0.016, 1e-9);
  EXPECT_NEAR(clock.running_time, running + 0.016, 1e-9);
  EXPECT_NEAR(clock.app_time, app + 0.016, 1e-9);
  EXPECT_NEAR(clock.raw_deltas[2], 1.0, 1e-9);  // the raw delta is still recorded
}

TEST_F(FrameClock, SpikeUnderVerticalSyncAlsoNeedsToExceedTheJitter) {
  struct Case {
    bool vsync;
    double history[3];
    double raw;
    bool spike;
  };
  const Case cases[] = {
      {false, {0.010, 0.040, 0.010}, 0.100, true},   // > 3x the last
      {true, {0.010, 0.040, 0.010}, 0.100, false},   // within 5x the jitter (0.3 s)
      {true, {0.016, 0.016, 0.016}, 0.100, true},    // no jitter
      {false, {0.016, 0.016, 0.016}, 0.040, false},  // below 3x
  };
  for (const Case& k : cases) {
    // A new clock for each case, so the spike test sees only that case's three history values.
    TimeClass c;
    c.setTickSource(&FakeTicks, 1e-9);
    vsync_on = k.vsync;
    for (double d : k.history) {
      c.ignoreFrameDeltas(1);  // fill the history without the spike test
      frame(c, d);
    }
    const double before = c.delta;
    frame(c, k.raw);
    // A spike repeats the stored delta unchanged, so exact comparison works. An accepted frame
    // passes through the smoother and moves the delta.
    EXPECT_EQ(c.delta == before, k.spike) << "raw " << k.raw << " vsync " << k.vsync;
  }
}

TEST_F(FrameClock, AcceptedDeltasAreSmoothedOverFourFrames) {
  // The 4-sample weighted filter: after 0, 0, 0 and then 0.04 it gives 0.04 / 2.5.
  TimeClass c;
  c.setTickSource(&FakeTicks, 1e-9);
  c.raw_deltas[2] = 1;  // lets the first measured delta through the spike test
  c.delta_smoother.update(0);
  c.delta_smoother.update(0);
  c.delta_smoother.update(0);
  frame(c, 0.04);
  EXPECT_NEAR(c.delta, 0.04 / 2.5, 1e-9);
}

TEST_F(FrameClock, SpeedScalesAppTimeOnly) {
  steady(10, 0.016);
  clock.speed = 0.5;
  const double running = clock.running_time, app = clock.app_time, state = clock.state_time;
  frame(0.016);
  // Half of the 0.016 frame reaches the application time, while running and state time take all of
  // it.
  EXPECT_NEAR(clock.app_delta, 0.008, 1e-9);
  EXPECT_NEAR(clock.app_time, app + 0.008, 1e-9);
  EXPECT_NEAR(clock.running_time, running + 0.016, 1e-9);
  EXPECT_NEAR(clock.state_time, state + 0.016, 1e-9);
}

TEST_F(FrameClock, FpsAfterOneSecondOfSixtiethFrames) {
  clock.setFixedDelta(1.0 / 60);
  // The fake ticks stand still here, so the full second comes from the fixed delta alone. Reaching
  // it sets fps to 60 and restarts the frame count.
  for (int i = 0; i < 60; ++i) clock.update();
  EXPECT_FLOAT_EQ(clock.fps, 60.0f);
  EXPECT_EQ(clock.fps_frames, 0u);
}

TEST_F(FrameClock, FixedDeltaTimeNeverPassesTheFrame) {
  steady(3, 0.016);
  clock.setFixedDelta(1.0 / 30);
  clock.update();
  EXPECT_DOUBLE_EQ(clock.delta, 1.0 / 30);
  const double frame_time = clock.frame_time;
  fake_ticks += 10000000;  // 10 ms of real time
  const double a = clock.currentTime();
  fake_ticks += 5000000000ull;  // a slow frame: 5 s
  const double b = clock.currentTime();
  EXPECT_GE(a, frame_time);
  // Between updates the time may run at most 0.03 s past the frame, less than the 0.0333 s step,
  // so the next update cannot move it back. Of the real 5.01 s, only that much shows.
  EXPECT_LE(a, frame_time + 0.03 + 1e-12);
  EXPECT_LE(b, frame_time + 0.03 + 1e-12);
  EXPECT_GE(b, a);
  clock.update();
  // The frame advances by exactly one step, however long it really took.
  EXPECT_NEAR(clock.frame_time, frame_time + 1.0 / 30, 1e-12);
}

TEST_F(FrameClock, LeavingFixedDeltaNeverGoesBack) {
  // Fixed frames run ahead of the real clock: 100 frames of 0.1 s in no real time.
  clock.setFixedDelta(0.1);
  for (int i = 0; i < 100; ++i) clock.update();
  const double before = clock.currentTime();
  // 100 steps of 0.1 s make 10 s, with a little room for rounding.
  EXPECT_GE(before, 9.999);
  clock.setFixedDelta(0);
  const double after = clock.currentTime();
  EXPECT_GE(after, before);
  EXPECT_GE(clock.ignore_frames, 1);
  EXPECT_EQ(clock.ms(), uint32_t(after * 1000));  // the offset is in effect
  fake_ticks += 16000000;
  // From here on real ticks count again, continuing from the time reached with fixed steps.
  EXPECT_NEAR(clock.currentTime(), after + 0.016, 1e-9);
}

TEST_F(FrameClock, MsFollowsTheRealClock) {
  fake_ticks += 1234567890;
  EXPECT_EQ(clock.ms(), 1234u);
  EXPECT_NEAR(clock.currentTime(), 1.23456789, 1e-9);
}

TEST(FrameClockReal, CreateStartsNearZeroAndAdvances) {
  TimeClass t;
  t.create();
  double a = t.currentTime();
  TimeClass::sleep(5);
  double b = t.currentTime();
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 1.0);
  // The bound is a little below the 5 ms sleep to leave room for clock resolution.
  EXPECT_GE(b - a, 0.004);
}

TEST(InitStepLogging, CreateStepsLogTheirNamesOnlyWhenOn) {
  // Static, so the hook's lambda can append to it without a capture.
  static std::string logged;
  logged.clear();
  TimeClass t;
  t.create();
  CPUClass cpu;
  cpu.create();
  EXPECT_EQ(logged, "");
  InitStepLog = [](const char* step) { logged += std::string(step) + ";"; };
  t.create();
  cpu.create();
  // The hook is global and must be removed, or later create calls would keep writing to this
  // string.
  InitStepLog = nullptr;
  EXPECT_EQ(logged, "TimeClass.create;CPU.create;");
}
