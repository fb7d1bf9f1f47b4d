// A Str from a standard string, widened byte by byte, for paths and texts
// written as literals.
#pragma once
#include <string>

#include "engine/base/str.h"

namespace ov_test {

inline OV::Str S(const std::string& s) { return OV::Str(s.c_str()); }

}  // namespace ov_test
