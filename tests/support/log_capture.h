// Captures the engine log's lines while it lives (one capture at a time). The
// log file is switched off meanwhile and its name restored afterwards.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/log.h"

namespace ovtest {

class LogCapture {
 public:
  LogCapture() : file_(OV::LogName()) {
    OV::SetLogFile(OV::Str(""));
    std::lock_guard<std::mutex> hold(lock());
    lines().clear();
    previous_ = OV::LogCallback;
    OV::LogCallback = &LogCapture::take;
  }
  ~LogCapture() {
    OV::LogCallback = previous_;
    OV::SetLogFile(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void clear() {
    std::lock_guard<std::mutex> hold(lock());
    lines().clear();
  }

  // Everything logged, as it was logged (prefixes and line ends kept).
  std::string text() const {
    std::lock_guard<std::mutex> hold(lock());
    std::string all;
    for (const std::string& l : lines()) all += l;
    return all;
  }
  bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
  size_t count(const std::string& piece) const {
    const std::string all = text();
    size_t n = 0;
    for (size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1)) ++n;
    return n;
  }

  // The lines without the launcher's "(hh:mm:ss.mmm) " stamp and the line end.
  std::vector<std::string> taken() const {
    std::lock_guard<std::mutex> hold(lock());
    std::vector<std::string> bare;
    bare.reserve(lines().size());
    for (const std::string& l : lines()) bare.push_back(unstamped(l));
    return bare;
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
    static std::vector<std::string> l;
    return l;
  }
  static void take(const OV::Str& line) {
    std::string utf8 = OV::EncodeUTF8(line).text();
    std::lock_guard<std::mutex> hold(lock());
    lines().push_back(std::move(utf8));
  }
  static std::string unstamped(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t close = text.find(") ");
    if (!text.empty() && text[0] == '(' && close != std::string::npos) text = text.substr(close + 2);
    return text;
  }

  OV::Str file_;
  void (*previous_)(const OV::Str&) = nullptr;
};

}  // namespace ovtest
