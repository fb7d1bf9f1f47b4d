/*
 * Puts a local-time stamp before a text, hands the line to the engine log, then passes the bare
 * text to the echo if one is set.
 */
#include "launcher/common/log_stamped.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/file/log.h"

namespace ivn {

namespace {
std::atomic<StampedEcho> echoTo{nullptr};
}

void setStampedEcho(StampedEcho echo) { echoTo.store(echo); }

std::string logStamp(long long epoch_ms) {
  // 61234 ms gives 61 s here and .234 in the stamp.
  std::time_t seconds = std::time_t(epoch_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "(%02d:%02d:%02d.%03d) ", local.tm_hour, local.tm_min, local.tm_sec,
                int(epoch_ms % 1000));
  return stamp;
}

void logStamped(const OV::Str& text) {
  using namespace std::chrono;
  long long now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  OV::LogLine(OV::Str(logStamp(now).c_str()) + text);
  // One load, so that the pointer tested is the pointer called even if setStampedEcho runs
  // meanwhile.
  if (StampedEcho echo = echoTo.load()) echo(OV::EncodeUTF8(text).text());
}

void logStamped(const std::string& utf8) { logStamped(OV::DecodeUTF8(utf8.c_str())); }

}  // namespace ivn
