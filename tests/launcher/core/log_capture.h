// Captures the engine log's lines for the lifetime of the object, without
// the launcher's "(hh:mm:ss.mmm) " stamp and the line end.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "engine/file/log.h"

namespace ivn::testing {

// The lines and their lock are static because the log callback is a plain function without an
// object. All instances share them, so only one capture should be alive at a time.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> hold(lock());
    lines().clear();
    OV::LogCallback = keep;
  }
  ~LogCapture() { OV::LogCallback = nullptr; }

  // Returns a copy, so has() and hasPrefix() search without holding the lock.
  std::vector<std::string> taken() const {
    std::lock_guard<std::mutex> hold(lock());
    return lines();
  }
  bool has(const std::string& line) const {
    for (const std::string& l : taken())
      if (l == line) return true;
    return false;
  }
  bool hasPrefix(const std::string& prefix) const {
    for (const std::string& l : taken())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> v;
    return v;
  }
  static void keep(const OV::Str& line) {
    std::string text = OV::EncodeUTF8(line).text();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Cuts after the first ") " if the line opens with '(': "(01:02:03.004) ready" becomes
    // "ready".
    const size_t close = text.find(") ");
    if (!text.empty() && text[0] == '(' && close != std::string::npos) text = text.substr(close + 2);
    // Locked only for the append, since log lines may come from other threads.
    std::lock_guard<std::mutex> hold(lock());
    lines().push_back(text);
  }
};

}  // namespace ivn::testing
