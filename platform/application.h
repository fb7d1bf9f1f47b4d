// The shared application: SDL's video, event and joystick subsystems, started
// once at the platform pre-create. Without a display (no DISPLAY or
// WAYLAND_DISPLAY) or when asked to run headless, SDL's offscreen video driver
// runs instead (the dummy driver when offscreen cannot start), so windows,
// events and joysticks work the same in CI.
#pragma once

namespace platform {

bool ApplicationStart(bool headless);  // false when no video driver could start
void ApplicationStop();
bool ApplicationStarted();
bool ApplicationHeadless();            // true on the offscreen or dummy driver
const char* VideoDriverName();         // "" before the start

}  // namespace platform
