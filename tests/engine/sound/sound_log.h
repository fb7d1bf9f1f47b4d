// The "[Snd] " lines a test program writes: OV_SND_DEBUG is turned on before
// the sound code reads it, and every line is kept here instead of in a file.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/log.h"

namespace ov_test {

class SoundLog {
 public:
  static SoundLog& get() {
    static SoundLog log;
    return log;
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::move(lines_);
  }
  // The lines that begin with prefix, taken out of the log.
  std::vector<std::string> take(const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string& l : take())
      if (l.rfind(prefix, 0) == 0) out.push_back(std::move(l));
    return out;
  }

 private:
  SoundLog() {
    OV::SetLogFile(OV::Str());
    OV::LogCallback = [](const OV::Str& line) {
      std::string s = OV::EncodeUTF8(line).text();
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      std::lock_guard<std::mutex> hold(get().mutex_);
      get().lines_.push_back(std::move(s));
    };
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Before main: the switch is read once, on the sound code's first log line.
[[maybe_unused]] inline const bool SoundDebugOn = [] {
  static OV::ScopedEnv* const debug = new OV::ScopedEnv("OV_SND_DEBUG", "1");  // for the whole run
  (void)debug;
  SoundLog::get();
  return true;
}();

}  // namespace ov_test
