// The fade-out at exit: the window and the sound fade over 0.199 s while the
// system's events are still answered.
#include <algorithm>
#include <cmath>

#include "engine/app/application.h"
#include "engine/app/frame_services.h"
#include "engine/misc/time.h"
#include "platform/event_pump.h"
#include "platform/window.h"

namespace OV {

// Tied to the factor 5 in the loop: k starts near 5 * 0.199 = 0.995 and falls to 0, so a longer
// fade needs a smaller factor.
static constexpr double kFadeTime = 0.199;

void Application::fadeOut() {
  bool sound = Services.sound.any_playing && Services.sound.any_playing();
  float alpha = window ? platform::WindowAlpha(window.handle()) : 1.0f;
  float volume = Services.sound.volume ? Services.sound.volume() : 1.0f;
  bool full = DisplayFull();
  if (full) hide();
  // A full-screen window is hidden at once and not faded, so without sound nothing is left to
  // fade.
  if (!sound && full) return;

  double end = Time.currentTime() + kFadeTime;
  for (;;) {
    double left = end - Time.currentTime();
    float k = float(std::max(5 * left, 0.0));
    if (sound) {
      CallHook(Services.sound.set_volume, k * volume);
      CallHook(Services.sound.update);
    }
    if (!full && window) platform::WindowSetAlpha(window.handle(), k * alpha);
    platform::PumpPendingEvents();
    left = end - Time.currentTime();
    if (left <= 0) break;
    // Sleeps 1 ms at most, and 0 when less than half a millisecond is left, which keeps the steps
    // small.
    TimeClass::sleep(std::min(int(std::lround(left * 1000)), 1));
  }
}

}  // namespace OV
