// OpenAL Soft's wave backend as the test's device, and waiting on the sound
// thread's passes.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "engine/sound/sound.h"
#include "sound_fixtures.h"
#include "tests/support/process_env.h"

namespace ov_test {

// The wave backend writes 16-bit samples at 44.1 kHz into out.wav, stereo
// unless another layout is named ("surround51"); set before the library's
// first call and before any thread starts (the library reads them itself).
struct WaveDevice {
  std::string out = SoundFolder() / "out.wav";
  explicit WaveDevice(const std::string& channels = "stereo") {
    std::string conf = SoundFolder() / "alsoft.conf";
    WriteDisk(conf, [&] {
      std::string c = "[general]\ndrivers=wave\nchannels=" + channels +
                      "\nsample-type=int16\nfrequency=44100\n[wave]\nfile=" + out + "\n";
      return Bytes(c.begin(), c.end());
    }());
    ovtest::SetProcessEnv("ALSOFT_CONF", conf.c_str());
    ovtest::SetProcessEnv("ALSOFT_DRIVERS", "wave");
  }
};

inline WaveDevice& Device() {
  static WaveDevice device;
  return device;
}

inline bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int i = 0; i < ms / 10; i++) {
    if (done()) return true;
    OV::SoundUpdate();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace ov_test
