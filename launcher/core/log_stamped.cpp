/*
 * Puts the local time in front of a text and hands it to the engine log; UTF-8 text is decoded
 * first and then takes the same path.
 */
#include "launcher/core/log_stamped.h"

#include <cstdio>
#include <ctime>

#include "engine/file/log.h"

namespace ivn {

std::string timeStampPrefix(int hours, int minutes, int seconds, int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "(%02d:%02d:%02d.%03d) ", hours, minutes, seconds, milliseconds);
  return text;
}

void logStamped(const OV::Str& text) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // The division cuts off rather than rounds: 999999999 ns gives 999, never a four-digit 1000.
  std::string prefix = timeStampPrefix(local.tm_hour, local.tm_min, local.tm_sec, int(now.tv_nsec / 1000000));
  OV::LogLine(OV::Str(prefix.c_str()) + text);
}

void logStampedUtf8(const std::string& text) {
  logStamped(text.empty() ? OV::Str() : OV::DecodeUTF8(text.c_str(), int64_t(text.size())));
}

}  // namespace ivn
