// 3D sounds on OpenAL Soft's wave device with 5.1 output: where a source lies
// around the listener decides which speakers play it.
#include <array>
#include <cmath>

#include "engine/sound/sound.h"
#include "sound_fixtures.h"
#include "wave_device.h"

using namespace OV;
using namespace ov_test;

namespace {

WaveDevice& Surround() {
  static WaveDevice& device = *new WaveDevice("surround51");
  return device;
}

// Set before main, while no thread runs.
[[maybe_unused]] const bool DeviceSet = (Surround(), true);

// The wave file's speakers in order: front left, front right, centre, LFE,
// side left, side right.
enum Speaker { FL, FR, FC, LFE, SL, SR, Speakers };

// The energy of each speaker in what the device wrote while one 3D sound
// played at pos, the listener at the origin looking along dir.
std::array<double, Speakers> Play(const Vec& pos, const Vec& dir = Vec(0, 0, 1)) {
  std::string out = Surround().out;
  std::string tone = Fixture("surround_tone.wav", "sox -n -r 44100 -b 16 -c 1 %o synth 0.4 sine 700 vol 0.5");
  Listener.dir = dir;
  Listener.up = Vec(0, 1, 0);
  Listener.pos = Vec(0, 0, 0);
  Listener.changed = 1 | 2 | 4;
  InitSound();
  EXPECT_TRUE(SoundDeviceActive());
  Sound s;
  s.create(Str(tone.c_str()), nullptr, true, 0);
  s.pos(pos).range(10).play();
  EXPECT_TRUE(WaitFor([&] { return !s.playing(); }, 5000));
  s.del();
  ShutSound();
  std::string raw = out + ".raw";
  EXPECT_TRUE(Sh("sox " + Q(out) + " -t raw -e signed -b 16 " + Q(raw)));
  std::vector<int16_t> pcm = AsSamples(ReadDisk(raw));
  std::array<double, Speakers> energy{};
  for (size_t i = 0; i + Speakers <= pcm.size(); i += Speakers)
    for (int c = 0; c < Speakers; c++) energy[size_t(c)] += double(pcm[i + size_t(c)]) * pcm[i + size_t(c)];
  return energy;
}

TEST(Surround, ChannelLayoutIsFiveOne) {
  Play(Vec(0, 0, 2));
  std::string info = Surround().out + ".info";
  ASSERT_TRUE(Sh("soxi -c " + Q(Surround().out) + " > " + Q(info)));
  Bytes b = ReadDisk(info);
  EXPECT_EQ(std::string(b.begin(), b.end()), "6\n");
}

TEST(Surround, AFrontSourcePlaysInFrontAndALeftOneOnTheLeft) {
  struct Case {
    const char* what;
    Vec pos, dir;
    std::vector<Speaker> loud, quiet;
  } cases[] = {
      {"ahead", Vec(0, 0, 2), Vec(0, 0, 1), {FL, FR}, {SL, SR}},
      {"behind", Vec(0, 0, -2), Vec(0, 0, 1), {SL, SR}, {FL, FR, FC}},
      {"left", Vec(-2, 0, 0), Vec(0, 0, 1), {FL, SL}, {FR, SR}},
      {"right", Vec(2, 0, 0), Vec(0, 0, 1), {FR, SR}, {FL, SL}},
      // the listener turned to face +x: that source is ahead, one at +z on its left
      {"ahead of a turned listener", Vec(2, 0, 0), Vec(1, 0, 0), {FL, FR}, {SL, SR}},
      {"left of a turned listener", Vec(0, 0, 2), Vec(1, 0, 0), {FL, SL}, {FR, SR}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<double, Speakers> e = Play(c.pos, c.dir);
    double least_loud = 1e300, most_quiet = 0;
    for (Speaker s : c.loud) least_loud = std::min(least_loud, e[s]);
    for (Speaker s : c.quiet) most_quiet = std::max(most_quiet, e[s]);
    EXPECT_GT(least_loud, 0) << "the device wrote the tone";
    EXPECT_GT(least_loud, 4 * most_quiet) << "FL " << e[FL] << " FR " << e[FR] << " FC " << e[FC] << " SL " << e[SL]
                                          << " SR " << e[SR];
  }
}

}  // namespace
