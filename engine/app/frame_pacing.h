// Paces the frame loop when the display does not. A frame whose present
// waited on the display's vertical sync is already paced; any other frame
// (headless, no display yet, sync off, or a present that returned at once, as
// FIFO does under some X servers) sleeps out the rest of its period, so an
// idle program does not spin a core. A frame that drew nothing waits for the
// next event instead, at most until its period ends. The clock's deltas stay
// measured.
#pragma once

namespace OV {

// Seconds one frame takes: one over the main display's refresh rate when the
// platform knows it, else 1/60.
double FramePeriod();

// Seconds the frame's present (the display's flip) took; the frame draw notes it.
void NotePresentWait(double seconds);

// Whether the frame that just ran presented with vertical sync on and its
// present blocked: it drew, a present exists, the display's sync is on and
// the present took at least PresentBlockedSeconds.
bool FrameWaitedOnPresent();
inline constexpr double PresentBlockedSeconds = 0.001;

// Until frame_start + period (seconds on Time's clock) unless the frame waited
// on its present or the time has already passed: sleeps, or after a frame
// that drew nothing waits for an event.
void PaceFrame(double frame_start, double period);

}  // namespace OV
