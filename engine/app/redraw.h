// Whether a frame draws. A program that tells the frame what it changed
// (ProgramCallbacks::Changed) leaves an idle window alone: such a frame draws
// and presents nothing, and the loop waits for the next event or the end of
// the frame period instead. A frame draws after an event, a display reset, a
// timed or queued call, a state change, an activation change, a request from
// any thread, or a change the program reports. Drawn frames keep their order.
#pragma once

namespace OV {

// Something shown may have changed; from another thread it also wakes the
// loop's wait.
void RedrawRequest();
// For the frame about to draw: whether it draws. Takes the requests and asks
// the program's Changed; true every frame for a program without one, with
// OV_DRAW_EVERY_FRAME=1, and while the automatic quit takes its screenshot.
bool RedrawWanted();
bool RedrawSkippedLastFrame();  // the last frame drew nothing by the rule above

}  // namespace OV
