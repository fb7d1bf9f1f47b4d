// Every launcher log line: "(hh:mm:ss.mmm) " in local wall-clock time, then the
// text, handed to the engine log (which adds the line end). Lines carry their
// bracketed tag ("[patcher] ", "[launcher] ", ...) at the start of the text.
#pragma once
#include <string>

#include "engine/base/str.h"

namespace ivn {

void logStamped(const OV::Str& text);
void logStamped(const std::string& utf8);  // decoded from UTF-8 first

// A second reader of every stamped line: gets its text (UTF-8, without the
// stamp) on the logging thread, such as a terminal echo; null for none.
using StampedEcho = void (*)(const std::string& utf8);
void setStampedEcho(StampedEcho echo);

// The stamp alone, for a given time in milliseconds since the epoch (local time).
std::string logStamp(long long epoch_ms);

}  // namespace ivn
