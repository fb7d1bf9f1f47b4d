// X errors that a window manager's timing causes and that leave the window
// as usable as before: passed over instead of ending the process, as Xlib's
// own handler (behind SDL's) does. Every other error goes on to the handler
// that was there before.
#pragma once

namespace platform {

// After the video driver started on X11; again after each restart of it (SDL
// puts Xlib's handler back when its video part stops).
void PassOverWindowManagerRaces();
int PassedOverXErrors();  // how many were passed over in this process

}  // namespace platform
