// The launcher's log line: "(hh:mm:ss.mmm) " of the local wall clock, then the
// text, through the engine log (which adds the line end and, with the log
// writer running, queues it).
#pragma once
#include <string>

#include "engine/base/str.h"

namespace ivn {

void logStamped(const OV::Str& text);
void logStampedUtf8(const std::string& text);  // decoded from UTF-8 first

// "(hh:mm:ss.mmm) " for the given clock reading.
std::string timeStampPrefix(int hours, int minutes, int seconds, int milliseconds);

}  // namespace ivn
