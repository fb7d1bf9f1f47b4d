// Binds the launcher core to the engine: the application frame (App, the
// window, Keyboard and Mouse) as the AppHost, the frame's display as the
// DisplayService, and the five program callbacks.
#pragma once

namespace ivn {

void bindLauncherToEngine();

}  // namespace ivn
