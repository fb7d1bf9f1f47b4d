// The engine log as the GPU tests read it: a test clears one of these, points
// LogCallback at its capture and compares what arrived.
#pragma once
#include <string>
#include <vector>

#include "engine/base/str.h"

namespace ov_test {

// Everything logged, as one text.
inline std::string Logged;
inline void Capture(const OV::Str& line) { Logged += OV::Str8(line).text(); }

// Each line logged, in order.
inline std::vector<std::string> Lines;
inline void CaptureLine(const OV::Str& line) { Lines.push_back(OV::Str8(line).text()); }

}  // namespace ov_test
