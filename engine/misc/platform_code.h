// The code of the platform this build runs on; the engine GUI compares it
// with the platform a layout was made for.
#pragma once

namespace OV {

inline constexpr int PlatformCodeValue = 19;
inline constexpr int PlatformCode() { return PlatformCodeValue; }

}  // namespace OV
