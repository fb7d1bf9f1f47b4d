/*
 * Sends each installer log line to the sink held in one atomic pointer, or to logStamped while
 * that pointer is null.
 */
#include "launcher/install/patch_log.h"

#include <atomic>

#include "launcher/common/log_stamped.h"

namespace ivn {

namespace {
std::atomic<PatchLogSink> gSink{nullptr};
}

void patchLog(const std::string& utf8Line) {
  if (PatchLogSink sink = gSink.load(std::memory_order_acquire)) {
    sink(utf8Line);
    return;
  }
  logStamped(utf8Line);
}

PatchLogSink setPatchLogSink(PatchLogSink sink) { return gSink.exchange(sink, std::memory_order_acq_rel); }

}  // namespace ivn
