// Color: four 8-bit channels r, g, b, a (in that memory order), the named
// colours and the luminance weights.
#pragma once
#include <cstdint>

#include "engine/math/vec.h"

namespace OV {

struct Color {
  uint8_t r, g, b, a;

  Color() = default;  // fields left undefined, as the containers expect
  constexpr Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : r(r), g(g), b(b), a(a) {}

  // The channels as one 32-bit little-endian value: r lowest, a highest.
  constexpr uint32_t value() const {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
  }
};

constexpr bool operator==(const Color& x, const Color& y) { return x.value() == y.value(); }
constexpr bool operator!=(const Color& x, const Color& y) { return x.value() != y.value(); }

// Three-way, by a, b, g, then r: the order of the 32-bit value, and the key order
// of maps keyed by colour.
inline int Compare(const Color& x, const Color& y) {
  uint32_t u = x.value(), v = y.value();
  return u < v ? -1 : (u > v ? 1 : 0);
}

inline constexpr Color AZURE(0, 128, 255, 255);
inline constexpr Color BLACK(0, 0, 0, 255);
inline constexpr Color BLUE(0, 0, 255, 255);
inline constexpr Color BROWN(128, 64, 0, 255);
inline constexpr Color CYAN(0, 255, 255, 255);
inline constexpr Color GREEN(0, 255, 0, 255);
inline constexpr Color GREY(128, 128, 128, 255);
inline constexpr Color ORANGE(255, 127, 0, 255);
inline constexpr Color PINK(255, 0, 255, 255);
inline constexpr Color PURPLE(128, 0, 255, 255);
inline constexpr Color RED(255, 0, 0, 255);
inline constexpr Color TRANSPARENT(0, 0, 0, 0);
inline constexpr Color WHITE(255, 255, 255, 255);
inline constexpr Color YELLOW(255, 255, 0, 255);

// Luminance weights of r, g, b.
inline constexpr Vec LumWeight709(0.2126f, 0.7152f, 0.0722f);
inline constexpr Vec LumWeight601(0.299f, 0.587f, 0.114f);

}  // namespace OV
