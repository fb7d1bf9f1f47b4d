// The characters a Str or Str8 holds, as a standard string (embedded zeros
// included), so tests compare them with literals.
#pragma once
#include <string>

#include "engine/base/str.h"

namespace ov_test {

inline std::u16string U(const OV::Str& s) { return std::u16string(s.text(), size_t(s.length())); }
inline std::string S8(const OV::Str8& s) { return std::string(s.text(), size_t(s.length())); }

}  // namespace ov_test
