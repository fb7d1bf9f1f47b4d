// The launcher's contact with the operating system: the running executable's
// resolved path, and opening a path or a web address with the system's opener.
#pragma once
#include <string>

namespace ivn {

// Longest executable path accepted; a longer one gives an empty result.
inline constexpr size_t ExecutablePathLimit = 1024;

std::string executablePath();  // empty on failure
bool openWithSystem(const std::string& target);  // true when the first fork worked

}  // namespace ivn
