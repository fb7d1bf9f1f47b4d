/*
 * Uses up the part of a frame's period that its present did not. The frame draw stores the
 * present's duration through NotePresentWait, and PaceFrame reads it afterwards, so the order is
 * draw, note, pace. PresentWait keeps its old value when a frame draws nothing, which is why
 * FrameWaitedOnPresent also checks the redraw state.
 */
#include "engine/app/frame_pacing.h"

#include <cmath>

#include "engine/app/frame_services.h"
#include "engine/app/redraw.h"
#include "engine/app/state.h"
#include "engine/misc/time.h"
#include "platform/displays.h"
#include "platform/event_pump.h"

namespace OV {

namespace {
constexpr double kDefaultRefreshHz = 60;
constexpr int kMostDisplays = 16;
double PresentWait = 0;  // of the last drawn frame
}  // namespace

double FramePeriod() {
  const std::vector<platform::DisplayInfo> displays = platform::ListDisplays(kMostDisplays);
  for (const platform::DisplayInfo& d : displays)
    if (d.primary && d.current.refresh > 0) return 1.0 / d.current.refresh;
  if (!displays.empty() && displays.front().current.refresh > 0) return 1.0 / displays.front().current.refresh;
  return 1.0 / kDefaultRefreshHz;
}

void NotePresentWait(double seconds) { PresentWait = seconds; }

bool FrameWaitedOnPresent() {
  return StateDrawDue() && !RedrawSkippedLastFrame() && Services.display.flip && Services.display.sync_on &&
         Services.display.sync_on() && PresentWait >= PresentBlockedSeconds;
}

void PaceFrame(double frame_start, double period) {
  if (FrameWaitedOnPresent()) return;
  // Rounded down so the requested wait does not pass the period: with 6.67 ms left it is 6 ms, and
  // below 1 ms there is no wait.
  const int left = int(std::floor((frame_start + period - Time.currentTime()) * 1000));
  if (left <= 0) return;
  if (RedrawSkippedLastFrame() && StateDrawDue()) {
    platform::WaitForEvent(left);  // an event ends the idle wait early; the pump takes it
    return;
  }
  TimeClass::sleep(left);
}

}  // namespace OV
