// One launcher log line from the installer and patcher. Lines go to the sink
// the launcher installs (its time-stamped log); until one is set they go
// straight to the engine log.
#pragma once
#include <string>

namespace ivn {

using PatchLogSink = void (*)(const std::string& utf8Line);

void patchLog(const std::string& utf8Line);
// Returns the previous sink; null restores the engine log.
PatchLogSink setPatchLogSink(PatchLogSink sink);

}  // namespace ivn
