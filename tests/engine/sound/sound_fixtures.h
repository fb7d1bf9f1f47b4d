// Sound fixtures made at test time by the encoders' own command-line tools,
// once per test program, in a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sound/sound_stream.h"
#include "file_bytes.h"
#include "temp_folder.h"

namespace ov_test {

// Runs a shell command line; true on exit status 0.
inline bool Sh(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

inline std::string Q(const std::string& s) { return "'" + s + "'"; }

// The folder the fixtures live in; made on first use, removed at exit.
inline TempFolder& SoundFolder() {
  static TempFolder folder;
  return folder;
}

// A fixture file by name, made by the command when it is not there yet;
// "%o" in the command stands for the output path.
inline std::string Fixture(const std::string& name, const std::string& command) {
  std::string path = SoundFolder() / name;
  if (ReadDisk(path).empty()) {
    std::string c = command;
    for (size_t at; (at = c.find("%o")) != std::string::npos;) c.replace(at, 2, Q(path));
    EXPECT_TRUE(Sh(c)) << c;
  }
  return path;
}

// A tone as WAVE: sox's synth at the given rate, bits, channels and seconds.
inline std::string ToneWave(int rate, int bits, int channels, double seconds = 0.5) {
  std::string name = "tone_" + std::to_string(rate) + "_" + std::to_string(bits) + "_" +
                     std::to_string(channels) + ".wav";
  // two tones so the channels differ
  std::string synth = channels == 2 ? "sine 440 sine 660" : "sine 440";
  return Fixture(name, "sox -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) +
                           " -e " + (bits == 8 ? "unsigned" : "signed") + " -c " +
                           std::to_string(channels) + " %o synth " + std::to_string(seconds) +
                           " " + synth + " gain -3");
}

// Everything a stream yields, read in pieces of n bytes.
inline Bytes ReadAll(OV::SoundStream& s, int n = 4096) {
  Bytes out;
  std::vector<uint8_t> buf(static_cast<size_t>(n));
  for (int got; (got = s.read(buf.data(), n)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + got);
  return out;
}

inline std::vector<int16_t> AsSamples(const Bytes& b) {
  std::vector<int16_t> out(b.size() / 2);
  std::memcpy(out.data(), b.data(), out.size() * 2);
  return out;
}

}  // namespace ov_test
