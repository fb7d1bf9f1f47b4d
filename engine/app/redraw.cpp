/*
 * Collects redraw requests in one atomic flag, which RedrawWanted turns into a single decision per
 * frame and remembers for the pacing.
 */
#include "engine/app/redraw.h"

#include <atomic>

#include "engine/app/application.h"
#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/misc/lock.h"
#include "platform/event_pump.h"

namespace OV {

namespace {

std::atomic<bool> Requested{true};  // the first frame draws
bool Skipped = false;

bool EveryFrame() {
  static const bool on = [] {
    const char* every = EnvGet("OV_DRAW_EVERY_FRAME");
    // The first variable must parse to a nonzero number; the second counts whatever its value.
    return (every && TextToInt(every) != 0) || EnvGet("OV_AUTO_QUIT") != nullptr;
  }();
  return on;
}

}  // namespace

void RedrawRequest() {
  // Stored before the wake-up, so the woken loop finds the request.
  Requested.store(true, std::memory_order_release);
  if (CurrentThreadId() != App.main_thread) platform::WakeEventWait();
}

bool RedrawWanted() {
  // Reads and clears in one step, so a request arriving later stays for the next frame.
  bool want = Requested.exchange(false, std::memory_order_acq_rel);
  if (Program.Changed && Program.Changed()) want = true;  // always asked: the program clears its marks
  if (!Program.Changed || EveryFrame()) want = true;
  Skipped = !want;
  return want;
}

bool RedrawSkippedLastFrame() { return Skipped; }

}  // namespace OV
