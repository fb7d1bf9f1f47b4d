#include "engine/app/frame_pacing.h"

#include <cmath>

#include "engine/app/frame_services.h"
#include "engine/app/state.h"
#include "engine/misc/time.h"
#include "platform/displays.h"

namespace OV {

namespace {
constexpr double kDefaultRefreshHz = 60;
constexpr int kMostDisplays = 16;
}  // namespace

double FramePeriod() {
  const std::vector<platform::DisplayInfo> displays = platform::ListDisplays(kMostDisplays);
  for (const platform::DisplayInfo& d : displays)
    if (d.primary && d.current.refresh > 0) return 1.0 / d.current.refresh;
  if (!displays.empty() && displays.front().current.refresh > 0) return 1.0 / displays.front().current.refresh;
  return 1.0 / kDefaultRefreshHz;
}

bool FrameWaitedOnPresent() {
  return StateDrawDue() && Services.display.flip && Services.display.sync_on && Services.display.sync_on();
}

void PaceFrame(double frame_start, double period) {
  if (FrameWaitedOnPresent()) return;
  const double left = frame_start + period - Time.currentTime();
  TimeClass::sleep(int(std::floor(left * 1000)));
}

}  // namespace OV
