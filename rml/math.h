#pragma once

#include <cmath>

namespace Rml::Math {

// Nearest whole number, halves rounded up: floor(value + 0.5).
inline float Round(float value) { return std::floor(value + 0.5f); }

}  // namespace Rml::Math
