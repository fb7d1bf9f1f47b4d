// The sound system through OpenAL Soft's wave backend: what the device wrote
// is read back and the tone's start, frequency, gain and panning measured.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/sound/sound.h"
#include "engine/misc/cpu.h"
#include "engine/sound/sound_internal.h"
#include "sound_fixtures.h"
#include "sound_log.h"
#include "wave_device.h"

using namespace OV;
using namespace ov_test;

namespace {

// The wave device's settings go into the environment before any thread starts.
[[maybe_unused]] const bool DeviceSet = (Device(), true);

// Zero crossings per second of one channel over [from, to).
double Frequency(const std::vector<int16_t>& s, int channel, size_t from, size_t to) {
  int crossings = 0;
  for (size_t i = from + 1; i < to; i++)
    if ((s[2 * (i - 1) + channel] < 0) != (s[2 * i + channel] < 0)) crossings++;
  return crossings / 2.0 / (double(to - from) / 44100);
}

TEST(SoundOutput, ToneStartsPlaysAndEndsOnTheWaveDevice) {
  std::string out = Device().out;
  // 1 kHz on the left only, 0.5 s, at half of full scale
  std::string tone = Fixture("left1k.wav", "sox -n -r 44100 -b 16 -c 2 %o synth 0.5 sine 1000 sine 0 remix 1 2v0 vol 0.5");
  InitSound();
  ASSERT_TRUE(SoundDeviceActive());
  Sound s;
  s.create(Str(tone.c_str()));
  EXPECT_NEAR(s.length(), 0.5, 1e-3);
  s.play();
  ASSERT_TRUE(WaitFor([&] { return !s.playing(); }, 5000)) << "a non-looping sound ends";
  s.del();
  ShutSound();

  SoundStream w;
  ASSERT_TRUE(w.open(Str(out.c_str())));
  ASSERT_EQ(w.bytes(), 2);
  ASSERT_EQ(w.channels(), 2);
  std::vector<int16_t> pcm = AsSamples(ReadAll(w));
  size_t frames = pcm.size() / 2, first = frames, last = 0;
  int peak_l = 0, peak_r = 0;
  for (size_t i = 0; i < frames; i++) {
    int l = std::abs(int(pcm[2 * i])), r = std::abs(int(pcm[2 * i + 1]));
    if (l > 300) first = std::min(first, i), last = i;
    peak_l = std::max(peak_l, l);
    peak_r = std::max(peak_r, r);
  }
  ASSERT_LT(first, frames) << "the device wrote the tone";
  double played = double(last - first) / 44100;
  EXPECT_NEAR(played, 0.5, 0.02);
  EXPECT_NEAR(Frequency(pcm, 0, first, last), 1000, 10);
  // a stereo voice plays at gain × 0.70710677: 16384 × 0.707 ≈ 11585
  EXPECT_NEAR(peak_l, 16384 * 0.70710677, 400);
  EXPECT_LT(peak_r, 300) << "the right channel stays silent";
}

// 33 looping sounds of equal priority: 32 voices, and the 33rd has none.
TEST(SoundOutput, AtMost32Voices) {
  Device();
  std::string tone = ToneWave(22050, 16, 1, 0.5);
  InitSound();
  ASSERT_TRUE(SoundDeviceActive());
  std::vector<Sound> sounds(33);
  for (Sound& s : sounds) s.create(Str(tone.c_str()), true).play();
  EXPECT_TRUE(WaitFor([] { return SoundVoiced() == 32; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(SoundVoiced(), 32);
  EXPECT_TRUE(AnySoundPlaying());
  for (Sound& s : sounds) s.volume(0.01f);  // below the voice threshold of 0.02
  EXPECT_TRUE(WaitFor([] { return SoundVoiced() == 0; }, 3000));
  for (Sound& s : sounds) EXPECT_TRUE(s.playing()) << "a sound losing its voice goes on";
  for (Sound& s : sounds) s.del();
  ShutSound();
}

// The worker pool: voice updates on "OV.Sound #" threads besides the sound
// thread, each with its own decoding buffer; gone again with one thread.
int SoundWorkerThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    Bytes comm = ReadDisk(task.path() / "comm");
    if (std::string(comm.begin(), comm.end()).rfind("OV.Sound #", 0) == 0) n++;
  }
  return n;
}

TEST(SoundOutput, VoicesUpdateOnTheWorkerPool) {
  Device();
  std::string tone = ToneWave(22050, 16, 2, 0.5);
  SoundSettings.threads = 3;
  InitSound();
  std::vector<Sound> sounds(33);
  for (Sound& s : sounds) s.create(Str(tone.c_str()), true).play();
  int workers = std::min(2, std::max(CPU.cores, 1) - 1);
  EXPECT_TRUE(WaitFor([&] { return SoundVoiced() == 32 && SoundWorkerThreads() == workers; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int advancing = 0;  // a looping sound without a voice keeps its time
  for (Sound& s : sounds) advancing += s.time() > 0;
  EXPECT_EQ(advancing, 32);
  SoundSettings.threads = 1;
  EXPECT_TRUE(WaitFor([] { return SoundWorkerThreads() == 0; }, 3000));
  for (Sound& s : sounds) s.del();
  ShutSound();
}

// The GUI's click: a sound by UID plays the file named by its text, in the
// working folder here, and removes itself when it ends.
TEST(SoundOutput, OneShotByUidPlaysAndRemovesItself) {
  Device();
  std::string tone = ToneWave(22050, 16, 1, 0.2);
  UID id(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
  std::string name = EncodeUTF8(id.asText()).text();
  WriteDisk(SoundFolder() / name, ReadDisk(tone));
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(SoundFolder().path().c_str()), 0);
  InitSound();
  SoundPlay(UIDZero, 4);  // plays nothing
  SoundPlay(id, 4);
  EXPECT_TRUE(WaitFor([] { return AnySoundPlaying(); }, 3000));
  EXPECT_TRUE(WaitFor([] {
    RecursiveLockGuard guard(Snd().sound_lock);
    return Snd().table.empty();
  }, 3000)) << "gone once it ended";
  ShutSound();
  ASSERT_EQ(chdir(cwd), 0);
}

// A pause request pauses the voices until it is cleared.
TEST(SoundOutput, PauseRequestPausesTheVoices) {
  Device();
  std::string tone = ToneWave(22050, 16, 1, 0.5);
  InitSound();
  Sound s;
  s.create(Str(tone.c_str()), true).play();
  ASSERT_TRUE(WaitFor([&] { return s.time() > 0; }, 3000));
  SoundPause(true);
  ASSERT_TRUE(WaitFor([] { return SoundPaused(); }, 3000));
  {
    // the sound thread waits while paused: its voices can be looked at
    RecursiveLockGuard guard(Snd().sound_lock);
    ASSERT_EQ(Snd().voiced.size(), 1u);
    EXPECT_TRUE(Snd().voiced[0]->started);
    EXPECT_FALSE(Snd().voiced[0]->voice.playing());
  }
  float at = s.time();
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(s.time(), at);
  SoundPause(false);
  EXPECT_TRUE(WaitFor([&] { return !SoundPaused() && s.time() != at; }, 3000)) << "plays on";
  s.del();
  ShutSound();
}

// A 3D sound of a stereo stream plays on a mono voice with the channels
// averaged: the left-only tone comes out at half its level, centred.
TEST(SoundOutput, ThreeDStereoIsAveragedOnAMonoVoice) {
  std::string out = Device().out;
  std::string tone = Fixture("left1k.wav", "sox -n -r 44100 -b 16 -c 2 %o synth 0.5 sine 1000 sine 0 remix 1 2v0 vol 0.5");
  InitSound();
  Sound s;
  s.create(Str(tone.c_str()), nullptr, true, 0);
  s.pos(Vec(0, 0, 0.1f)).play();
  ASSERT_TRUE(WaitFor([&] { return !s.playing(); }, 5000));
  s.del();
  ShutSound();
  SoundStream w;
  ASSERT_TRUE(w.open(Str(out.c_str())));
  std::vector<int16_t> pcm = AsSamples(ReadAll(w));
  int peak_l = 0, peak_r = 0;
  size_t first = 0, last = 0;
  for (size_t i = 0; i < pcm.size() / 2; i++) {
    peak_l = std::max(peak_l, std::abs(int(pcm[2 * i])));
    peak_r = std::max(peak_r, std::abs(int(pcm[2 * i + 1])));
    if (std::abs(int(pcm[2 * i])) > 300) {
      if (!first) first = i;
      last = i;
    }
  }
  EXPECT_GT(peak_r, 1000) << "the mono voice reaches both sides";
  EXPECT_NEAR(double(peak_l) / std::max(peak_r, 1), 1.0, 0.25);
  EXPECT_LT(peak_l, 16384 * 0.75) << "averaged with the silent channel";
  EXPECT_NEAR(Frequency(pcm, 1, first, last), 1000, 10);
}

// A stream that states more than it holds, as a WebM whose duration is a
// little longer than its blocks: a 1 kHz tone of `holds` samples, mono.
class ShortStream : public SoundCallback {
 public:
  ShortStream(int holds, int states) : holds_(holds), states_(states) {}
  bool format(int& bits, int& channels, int& frequency, int64_t& size, int& bit_rate) override {
    bits = 16, channels = 1, frequency = 44100, size = int64_t(states_) * 2, bit_rate = 0;
    return true;
  }
  bool pos(int64_t byte) override {
    at_ = int(byte / 2);
    return true;
  }
  int read(void* dest, int n) override {
    auto* out = static_cast<int16_t*>(dest);
    int k = 0;
    for (; k < n / 2 && at_ < holds_; k++, at_++) out[k] = int16_t(8000 * std::sin(2 * M_PI * 1000 * at_ / 44100.0));
    return k * 2;
  }

 private:
  int holds_, states_, at_ = 0;
};

// Tone energy (samples above 300) of the left channel over [from, to) seconds.
int Loud(const std::vector<int16_t>& pcm, double from, double to) {
  int n = 0;
  for (size_t i = size_t(from * 44100); i < size_t(to * 44100) && 2 * i < pcm.size(); i++) n += std::abs(pcm[2 * i]) > 300;
  return n;
}

TEST(SoundOutput, ALoopingStreamThatEndsEarlyStartsAgain) {
  std::string out = Device().out;
  InitSound();
  Sound s;
  s.create(Str(), new ShortStream(4410, 8820), false, 0);  // holds 0.1 s, states 0.2 s
  s.loop(true).play();
  WaitFor([] { return false; }, 900);
  EXPECT_TRUE(s.playing()) << "still looping";
  s.del();
  ShutSound();
  SoundStream w;
  ASSERT_TRUE(w.open(Str(out.c_str())));
  std::vector<int16_t> pcm = AsSamples(ReadAll(w));
  EXPECT_GT(Loud(pcm, 0.5, 0.8), 4410) << "the tone goes on after its first pass";
}

// The owner's calls while voices read blocks on the sound thread: looping,
// low-pass and the overall volume are shared with the voice updates (the
// ThreadSanitizer pass runs this program).
TEST(SoundOutput, OwnerChangesDuringPlayAreSafe) {
  Device();
  std::string tone = ToneWave(16000, 16, 2, 5);  // longer than the changes: it never ends unlooped
  InitSound();
  Sound s;
  s.create(Str(tone.c_str()), true).play();
  ASSERT_TRUE(WaitFor([&] { return s.time() > 0; }, 3000));
  for (int i = 0; i < 60; i++) {
    s.loop(i % 2 == 0).lowpass(i % 3 ? 0.0f : 0.5f);
    SoundVolume.set(i % 2 ? 0.5f : 1.0f);
    WaitFor([] { return false; }, 10);
  }
  s.loop(true).lowpass(0.8f);
  WaitFor([] { return false; }, 100);
  {
    RecursiveLockGuard guard(Snd().sound_lock);
    ASSERT_EQ(Snd().table.size(), 1u);
    EXPECT_TRUE(Snd().table[0]->filter_active) << "the last low-pass request holds";
  }
  EXPECT_TRUE(s.playing());
  SoundVolume.set(1);
  s.del();
  ShutSound();
}

// vorbis_res_fpe.ogg fails on its first read, and libvorbis divides by zero
// on the next: the sound ends with one log line, and neither looping nor a new
// time reads the decoder again.
TEST(SoundOutput, ASoundWhoseDecoderFailedEndsForGood) {
  Device();
  std::string bad = std::string(OV_SOUND_FIXTURES) + "/vorbis_res_fpe.ogg";
  SoundLog::get().take();
  InitSound();
  Sound s;
  s.create(Str(bad.c_str()), true).play();
  EXPECT_TRUE(WaitFor([&] { return !s.playing(); }, 3000)) << "a failed looping sound ends";
  s.time(0).play();
  WaitFor([] { return false; }, 200);
  EXPECT_FALSE(s.playing());
  s.del();
  ShutSound();
  EXPECT_EQ(SoundLog::get().take("[Snd] decoder error").size(), 1u);
}

}  // namespace
