// UID: the 128-bit identifier of assets and objects. Four little-endian 32-bit
// words; all zero is the empty id. Where a name is expected it travels as a
// 24-character text: six base-41 digits per word, least significant first.
#pragma once
#include <cstdint>

#include "engine/base/str.h"

namespace OV {

struct UID {
  union {
    uint8_t b[16];
    uint32_t w[4];
    uint64_t h[2];
  };

  constexpr UID() : h{0, 0} {}
  constexpr UID(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) : w{w0, w1, w2, w3} {}

  bool valid() const { return h[0] || h[1]; }
  UID& zero() { h[0] = h[1] = 0; return *this; }
  UID& randomize();

  static constexpr int TextLength = 24;
  char16_t* toText(char16_t (&buffer)[TextLength + 1]) const;
  Str asText() const;
  bool parseText(const char16_t* text);
  bool fromUUIDText(const Str& text);

  friend bool operator==(const UID& a, const UID& b) { return a.h[0] == b.h[0] && a.h[1] == b.h[1]; }
  friend bool operator!=(const UID& a, const UID& b) { return !(a == b); }
};
static_assert(sizeof(UID) == 16);

inline constexpr UID UIDZero{};

UID UIDFromFileName(const Str& name);

}  // namespace OV
