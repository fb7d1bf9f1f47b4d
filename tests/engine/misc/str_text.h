// A Str's characters up to its terminator, as UTF-16 or as UTF-8, so tests
// compare them with literals.
#pragma once
#include <string>

#include "engine/base/str.h"

namespace ov_test {

inline std::u16string U(const OV::Str& s) { return std::u16string(s.text()); }
inline std::string Utf8(const OV::Str& s) { return std::string(OV::EncodeUTF8(s).text()); }

}  // namespace ov_test
