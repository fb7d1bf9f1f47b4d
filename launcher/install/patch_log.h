// One launcher log line from the installer and patcher: the time-stamped
// launcher log unless a sink is installed (tests capture lines this way).
#pragma once
#include <string>

namespace ivn {

using PatchLogSink = void (*)(const std::string& utf8Line);

void patchLog(const std::string& utf8Line);
// Returns the previous sink; null restores the launcher log.
PatchLogSink setPatchLogSink(PatchLogSink sink);

}  // namespace ivn
