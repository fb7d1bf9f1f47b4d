// The sound system without a device: sounds are created but never voiced,
// their time runs virtually and non-looping sounds end on time.
#include <chrono>
#include <thread>

#include "engine/sound/sound.h"
#include "engine/sound/sound_internal.h"
#include "sound_fixtures.h"

using namespace OV;
using namespace ov_test;

namespace {

TEST(SoundNoDevice, TimeRunsVirtuallyAndSoundsEndOnTime) {
  setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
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

TEST(SoundBuffers, LengthRule) {
  struct Case {
    int frequency, latency, samples;
  } cases[] = {{44100, 0, 8820}, {44100, 50, 3308}, {44100, 500, 8820}, {22050, 0, 4410}, {11025, 100, 1102}};
  for (const Case& c : cases) EXPECT_EQ(SoundBufferSamples(c.frequency, c.latency), c.samples) << c.frequency << " " << c.latency;
}

}  // namespace
