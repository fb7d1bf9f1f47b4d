// The sound system without a device: sounds are created but never voiced,
// their time runs virtually and non-looping sounds end on time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <thread>

#include "engine/sound/sound.h"
#include "engine/sound/sound_internal.h"
#include "sound_fixtures.h"
#include "tests/support/process_env.h"
#include "wave_device.h"

using namespace OV;
using namespace ov_test;

namespace {

// OpenAL Soft reads its driver list itself: named before main, while no thread runs.
[[maybe_unused]] const bool NoDriver = [] {
  ovtest::SetProcessEnv("ALSOFT_DRIVERS", "no-such-driver");
  return true;
}();

TEST(SoundNoDevice, TimeRunsVirtuallyAndSoundsEndOnTime) {
  std::string tone = ToneWave(22050, 16, 1, 0.3);
  InitSound();
  ASSERT_FALSE(SoundDeviceActive());
  Sound s, looping;
  s.create(Str(tone.c_str()));
  looping.create(Str(tone.c_str()), true);
  auto start = std::chrono::steady_clock::now();
  s.play();
  looping.play();
  SoundPlay(Str(tone.c_str()));  // nothing without a device
  while (s.playing() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    SoundUpdate();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(s.playing());
  EXPECT_GE(took, 0.28);
  EXPECT_FALSE(AnySoundPlaying());
  EXPECT_EQ(SoundVoiced(), 0);
  EXPECT_TRUE(looping.playing()) << "a looping sound without a voice goes on";
  EXPECT_EQ(looping.time(), 0) << "and keeps its time";
  ShutSound();
  // after shut-down handle operations do nothing
  looping.play().volume(0.5f);
  EXPECT_FALSE(looping.playing());
  looping.del();
}

// While paused no pass runs, and the pause does not count as time played.
TEST(SoundNoDevice, PauseStopsTimeAndDoesNotCountOnResume) {
  std::string tone = ToneWave(8000, 16, 1, 5);
  InitSound();
  Sound s;
  s.create(Str(tone.c_str())).play();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SoundPause(true);
  auto until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); i++) {
      SoundUpdate();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  ASSERT_TRUE(until([] { return SoundPaused(); }));
  float at = s.time();
  auto paused = std::chrono::steady_clock::now();
  until([&] { return std::chrono::steady_clock::now() - paused > std::chrono::milliseconds(400); });
  EXPECT_EQ(s.time(), at);
  SoundPause(false);
  ASSERT_TRUE(until([] { return !SoundPaused(); }));
  auto resumed = std::chrono::steady_clock::now();
  ASSERT_TRUE(until([&] { return s.time() > at; }));
  double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
  EXPECT_LT(s.time() - at, since + 0.1) << "the 0.4 s of pause are not played time";
  s.del();
  ShutSound();
}

// A stream slow to open: an MP3 whose frame scan walks 64 MB of zeros (a
// sparse file) and finds no frame, as a long file keeps the scan busy.
std::string SlowToOpen() {
  std::string path = SoundFolder() / "slow.mp3";
  WriteDisk(path, Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(truncate(path.c_str(), 64 << 20), 0);
  return path;
}

double Seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Without a device the sound thread learns a playing sound's length to end it
// on time: the owner's calls do not wait while it opens the stream.
TEST(SoundNoDevice, OpeningALongStreamDoesNotHoldTheOwner) {
  std::string slow = SlowToOpen(), tone = ToneWave(22050, 16, 1, 0.3);
  SoundStream probe;
  double open = Seconds([&] { probe.open(Str(slow.c_str())); });
  ASSERT_GT(open, 0.05) << "the fixture is slow enough to show a wait";
  InitSound();
  Sound s;
  s.create(Str(slow.c_str())).play();
  double longest = 0;
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(3 * open)) {
    SoundUpdate();
    longest = std::max(longest, Seconds([&] {
      Sound other;
      other.create(Str(tone.c_str()));  // takes the sound table's lock
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LT(longest, open / 2) << "a create waited for the open";
  EXPECT_TRUE(WaitFor([&] { return !s.playing(); }, 5000)) << "the stream that does not open ends the sound";
  s.del();
  ShutSound();
}

TEST(SoundBuffers, LengthRule) {
  struct Case {
    int frequency, latency, samples;
  } cases[] = {{44100, 0, 8820}, {44100, 50, 3308}, {44100, 500, 8820}, {22050, 0, 4410}, {11025, 100, 1102}};
  for (const Case& c : cases) EXPECT_EQ(SoundBufferSamples(c.frequency, c.latency), c.samples) << c.frequency << " " << c.latency;
}

// RMS of a 1 kHz tone at 44.1 kHz after the filter, over its last half (the
// filter has settled), relative to the tone's own.
double Passed(float v, int bytes, int channels) {
  const int n = 4410;
  std::vector<uint8_t> data(size_t(n) * bytes * channels);
  std::vector<double> in(size_t(n) * channels);
  for (int i = 0; i < n; i++)
    for (int c = 0; c < channels; c++) {
      double x = std::sin(2 * M_PI * 1000 * i / 44100) * (bytes == 1 ? 100 : bytes == 2 ? 10000 : 1000000);
      in[size_t(i * channels + c)] = x;
      uint8_t* p = &data[size_t(i * channels + c) * bytes];
      int32_t v32 = int32_t(std::lround(x));
      if (bytes == 1) p[0] = uint8_t(std::lround(x + 127.5));
      else for (int b = 0; b < bytes; b++) p[b] = uint8_t(uint32_t(v32) >> (8 * b));
    }
  float state[4] = {};
  SoundLowpass(data.data(), int(data.size()), bytes, channels, 44100, v, v, state);
  double sin2 = 0, sout2 = 0;
  for (int i = n / 2; i < n; i++)
    for (int c = 0; c < channels; c++) {
      const uint8_t* p = &data[size_t(i * channels + c) * bytes];
      double y;
      if (bytes == 1) y = p[0] - 127.5;
      else if (bytes == 2) y = int16_t(p[0] | p[1] << 8);
      else y = double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8);
      sin2 += in[size_t(i * channels + c)] * in[size_t(i * channels + c)];
      sout2 += y * y;
    }
  return std::sqrt(sout2 / sin2);
}

TEST(SoundLowpass, PassesAtZeroAndCutsAsTheAmountRises) {
  for (int bytes : {1, 2, 3})
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes, " << channels << " channels");
      EXPECT_NEAR(Passed(0, bytes, channels), 1.0, 0.03);  // the cutoff sits at Nyquist
      double half = Passed(0.5, bytes, channels), most = Passed(0.9, bytes, channels);
      EXPECT_LT(most, 0.1);  // a cutoff near 240 Hz
      EXPECT_LT(most, half);
    }
}

// A full-scale 8-bit step overshoots above 255: the output clamps there
// instead of wrapping to small values.
TEST(SoundLowpass, EightBitOvershootClamps) {
  std::vector<uint8_t> data(400, 255);
  float state[4] = {};
  SoundLowpass(data.data(), int(data.size()), 1, 1, 44100, 0.3f, 0.3f, state);
  auto high = std::find_if(data.begin(), data.end(), [](uint8_t v) { return v >= 250; });
  ASSERT_NE(high, data.end());
  EXPECT_GE(*std::min_element(high, data.end()), 240);
  EXPECT_EQ(data.back(), 255);
}

}  // namespace
