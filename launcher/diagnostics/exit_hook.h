// The application's exit callback, which the engine's fatal exit calls with
// its message. The log writer and the crash reporter chain into it.
#pragma once

namespace ivn {

using ExitCallback = void (*)(const char16_t* message);

ExitCallback currentExitCallback();
void setExitCallback(ExitCallback callback);

}  // namespace ivn
