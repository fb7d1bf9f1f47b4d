// Engine strings (UTF-16) to UTF-8 std::strings for log lines and URLs, with a
// warning for strings whose units look like UTF-8 bytes widened one by one:
// such a string was built from UTF-8 with the byte-widening constructor and
// would show as mojibake.
#pragma once
#include <string>

#include "engine/base/str.h"

namespace ivn::strconv {

// At most this many warnings per process, so a hot path cannot flood the log.
inline constexpr int kWidenedReportLimit = 8;

std::string StrToStd(const OV::Str& s);

// True when every unit is below 0x100 and the units 0x80-0xFF form at least
// one, and only, well-formed UTF-8 sequences.
bool LooksWidenedUtf8(const OV::Str& s);

// Logs the warning for s, at most kWidenedReportLimit times per process.
void ReportWidened(const OV::Str& s);

}  // namespace ivn::strconv
