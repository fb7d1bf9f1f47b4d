// Stored GUI object common data of every version, built field by field for
// tests and fuzz seeds (the current version also comes from GuiObj::save).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gui_object_bytes {

using Bytes = std::vector<uint8_t>;

struct Common {
  uint8_t shown = 1;  // versions 0-2 store it inverted, as "hidden"
  uint8_t disabled = 0;
  float rect[4] = {0, 0, 0, 0};
  std::u16string desc;  // below 64 units, each below 128 (one-byte lengths, narrow units)
};

inline void Put(Bytes& b, const void* p, size_t n) {
  const auto* u = static_cast<const uint8_t*>(p);
  b.insert(b.end(), u, u + n);
}
inline void Put32(Bytes& b, uint32_t v) { Put(b, &v, 4); }

inline Bytes CommonBytes(uint8_t version, const Common& c) {
  Bytes b{version, uint8_t(version <= 2 ? !c.shown : c.shown), c.disabled};
  Put(b, c.rect, sizeof(c.rect));
  const auto n = uint32_t(c.desc.size());
  switch (version) {
    case 0: break;
    case 1:  // int32 unit count, the units and a terminating unit
      Put32(b, n);
      Put(b, c.desc.data(), n * 2);
      b.insert(b.end(), {0, 0});
      break;
    case 2:  // 32-bit header: count, bit 31 for wide units
      Put32(b, n);
      for (char16_t u : c.desc) b.push_back(uint8_t(u));
      break;
    case 3:  // the previous length coding: flag 0x40 = positive, count - 1
      if (n) b.push_back(uint8_t(0x40 | (n - 1)));
      else b.push_back(0);
      for (char16_t u : c.desc) b.push_back(uint8_t(u));
      break;
    default:  // the current coding: a var-int count, narrow units
      b.push_back(uint8_t(n));
      for (char16_t u : c.desc) b.push_back(uint8_t(u));
      break;
  }
  return b;
}

}  // namespace gui_object_bytes
