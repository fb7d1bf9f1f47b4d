#include "launcher/install/patch_log.h"

#include <atomic>

#include "engine/base/str.h"
#include "engine/file/log.h"

namespace ivn {

namespace {
std::atomic<PatchLogSink> gSink{nullptr};
}

void patchLog(const std::string& utf8Line) {
  if (PatchLogSink sink = gSink.load(std::memory_order_acquire)) {
    sink(utf8Line);
    return;
  }
  OV::LogLine(OV::DecodeUTF8(utf8Line.c_str(), static_cast<int64_t>(utf8Line.size())));
}

PatchLogSink setPatchLogSink(PatchLogSink sink) { return gSink.exchange(sink, std::memory_order_acq_rel); }

}  // namespace ivn
