// Content tier names, in the order plans and the Downloads panel list them.
// The desktop list is what this launcher offers; the Android names are still
// accepted when stored download options are read.
#pragma once
#include <string>
#include <vector>

namespace installsel {

const std::vector<std::string>& DesktopTiers();  // "full", "high", "medium", "low"
const std::vector<std::string>& AndroidTiers();  // "standard", "low", "verylow"

inline constexpr const char* kDefaultTier = "high";

}  // namespace installsel
