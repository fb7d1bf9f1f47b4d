// Stored buttons of every version, built field by field after the common
// data (gui_object_bytes.h) for tests and fuzz seeds.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/gui_object_bytes.h"

namespace button_bytes {

using gui_object_bytes::Bytes;
using gui_object_bytes::Put;
using gui_object_bytes::Put32;

struct Fields {
  uint8_t mode = 0, sound = 1, on = 0, focusable = 1;
  uint8_t color[4] = {255, 255, 255, 255};  // in the version's stored order
  float textAlign = 0, textSize = 1;
  std::string label;  // ASCII, below 64 bytes
  Bytes items{0, 0};  // the text item list of version 8 (its version and count)
};

inline void PutF(Bytes& b, float v) { Put(b, &v, 4); }
inline void Str32(Bytes& b, const std::string& s) {
  Put32(b, uint32_t(s.size()));
  Put(b, s.data(), s.size());
}
inline void StrCur(Bytes& b, const std::string& s) {  // a var-int count, narrow units
  b.push_back(uint8_t(s.size()));
  Put(b, s.data(), s.size());
}
inline void StrPrev(Bytes& b, const std::string& s) {  // flag 0x40 = positive, count - 1
  b.push_back(s.empty() ? 0 : uint8_t(0x40 | (s.size() - 1)));
  Put(b, s.data(), s.size());
}
// Versions 0 to 4 begin alike: mode, a pad byte, focusable, a pad byte, the colour.
inline void OldHead(Bytes& b, const Fields& f) {
  b.insert(b.end(), {f.mode, 0xEE, f.focusable, 0xEE});
  Put(b, f.color, 4);
}

// The button's own part, from its version byte on.
inline Bytes Body(uint8_t version, const Fields& f) {
  Bytes b{version};
  switch (version) {
    case 0: {
      char label[32] = {};
      for (size_t i = 0; i < f.label.size() && i < 32; ++i) label[i] = f.label[i];
      Put(b, label, 32);
      OldHead(b, f);
      PutF(b, f.textAlign);
      Put32(b, 0xDEADBEEF);
      b.push_back(f.on);
      Put32(b, 3);  // an ignored 8-bit string with its terminator
      Put(b, "abc", 4);
      break;
    }
    case 1: {
      OldHead(b, f);
      PutF(b, f.textAlign);
      Put32(b, 0xDEADBEEF);
      b.push_back(f.on);
      Put32(b, uint32_t(f.label.size()));
      for (char c : f.label) b.insert(b.end(), {uint8_t(c), 0});
      b.insert(b.end(), {0, 0});
      Put32(b, 0);  // the ignored string: empty, its terminator
      b.insert(b.end(), {0, 0});
      break;
    }
    case 2:
    case 3:
    case 4:
      OldHead(b, f);
      PutF(b, f.textAlign);
      if (version == 4) PutF(b, f.textSize);
      Put32(b, 0xDEADBEEF);
      b.push_back(f.on);
      Str32(b, f.label);
      for (int i = 0; i < (version == 2 ? 1 : 2); ++i) Str32(b, "ignored");
      break;
    case 5:
      b.push_back(f.mode);
      Put(b, f.color, 4);
      PutF(b, f.textAlign);
      PutF(b, f.textSize);
      b.insert(b.end(), {f.on, f.focusable});
      StrPrev(b, f.label);
      b.insert(b.end(), {0, 0});  // no image, no skin
      break;
    default:
      b.insert(b.end(), {f.mode, f.sound});
      Put(b, f.color, 4);
      PutF(b, f.textAlign);
      PutF(b, f.textSize);
      b.insert(b.end(), {f.on, f.focusable});
      if (version == 6) StrPrev(b, f.label);
      else StrCur(b, f.label);
      if (version >= 8) b.insert(b.end(), f.items.begin(), f.items.end());
      b.insert(b.end(), {0, 0});  // the zero UIDs of image and skin
      break;
  }
  return b;
}

inline Bytes Button(uint8_t version, const Fields& f, const gui_object_bytes::Common& c = {}) {
  Bytes b = gui_object_bytes::CommonBytes(4, c);
  Bytes body = Body(version, f);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace button_bytes
