// Stored text labels of every version, built field by field after the common
// data (gui_object_bytes.h) for tests and fuzz seeds.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/button_bytes.h"

namespace text_bytes {

using gui_object_bytes::Bytes;
using gui_object_bytes::Put;
using gui_object_bytes::Put32;

struct Fields {
  uint8_t wrap = 1;
  std::string text;  // ASCII, below 64 bytes
  uint32_t oldRecords = 2;  // the old colour records of versions 3 to 6
  Bytes items{0, 0};
};

inline void Raw8(Bytes& b, const std::string& s) {  // int32 count, the bytes, a terminator
  Put32(b, uint32_t(s.size()));
  Put(b, s.data(), s.size());
  b.push_back(0);
}
inline void Raw16(Bytes& b, const std::string& s) {
  Put32(b, uint32_t(s.size()));
  for (char c : s) b.insert(b.end(), {uint8_t(c), 0});
  b.insert(b.end(), {0, 0});
}

inline Bytes Body(uint8_t version, const Fields& f) {
  Bytes b{version};
  switch (version) {
    case 0:
    case 1:
      for (const std::string& s : {f.text, std::string(), std::string("x")}) {
        if (version == 0) Raw8(b, s);
        else Raw16(b, s);
      }
      break;
    case 2:
    case 3:
    case 4:
      b.push_back(f.wrap);
      button_bytes::Str32(b, f.text);
      button_bytes::Str32(b, "");
      button_bytes::Str32(b, "ignored");
      if (version >= 3) {
        Put32(b, f.oldRecords);
        b.insert(b.end(), size_t(f.oldRecords) * (version == 3 ? 17 : 12), 0xAB);
      }
      break;
    case 5:
    case 6:
      b.push_back(f.wrap);
      if (version == 5) button_bytes::StrPrev(b, f.text);
      else button_bytes::StrCur(b, f.text);
      b.insert(b.end(), {0, 0});  // no style, no skin
      b.push_back(uint8_t(f.oldRecords));
      b.insert(b.end(), size_t(f.oldRecords) * 12, 0xAB);
      break;
    default:
      b.push_back(f.wrap);
      button_bytes::StrCur(b, f.text);
      b.insert(b.end(), f.items.begin(), f.items.end());
      b.insert(b.end(), {0, 0});
      break;
  }
  return b;
}

inline Bytes Text(uint8_t version, const Fields& f, const gui_object_bytes::Common& c = {}) {
  Bytes b = gui_object_bytes::CommonBytes(4, c);
  Bytes body = Body(version, f);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace text_bytes
