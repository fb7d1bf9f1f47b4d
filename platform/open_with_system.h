// Hands a path or a web address to the desktop's opener (xdg-open) without
// waiting for it and without leaving a zombie: the child forks the opener and
// exits at once, so the opener is adopted and reaped by the system. The
// target travels as one argument of an argument vector, never through a shell.
#pragma once
#include <string>

namespace platform {

// True when the first fork worked; a failing opener is not noticed.
bool OpenWithSystem(const std::string& target);

}  // namespace platform
