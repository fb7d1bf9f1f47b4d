// Paces the frame loop when the display does not. A frame whose present
// waited on the display's vertical sync is already paced; any other frame
// (headless, no display yet, sync off) sleeps out the rest of its period, so
// an idle program does not spin a core. The clock's deltas stay measured.
#pragma once

namespace OV {

// Seconds one frame takes: one over the main display's refresh rate when the
// platform knows it, else 1/60.
double FramePeriod();

// Whether the frame that just ran presented with vertical sync on: it drew,
// a present exists and the display's sync is on.
bool FrameWaitedOnPresent();

// Sleeps until frame_start + period (seconds on Time's clock) unless the
// frame waited on its present or the time has already passed.
void PaceFrame(double frame_start, double period);

}  // namespace OV
