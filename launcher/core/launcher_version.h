// The launcher's own version and the game client's version as the launcher knows it.
#pragma once
#include <string>

namespace ivn {

inline constexpr const char* LauncherVersion = "0.12.7";

// Starts as the launcher's version; the patcher's workers update it.
extern std::string clientVersion;

}  // namespace ivn
