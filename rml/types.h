// Basic value types of the document library: strings, spans, vectors, colours,
// rectangles, matrices, the opaque handles the interfaces exchange and the
// style enumerations the font engine sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Rml {

using String = std::string;
using StringView = std::string_view;
using StringList = std::vector<String>;
template <typename T> using Vector = std::vector<T>;
template <typename T> using Span = std::span<T>;
template <typename T> using UniquePtr = std::unique_ptr<T>;
template <typename T> using SharedPtr = std::shared_ptr<T>;
template <typename K, typename V> using UnorderedMap = std::unordered_map<K, V>;
using byte = unsigned char;

// A Unicode code point; Null also stands for "no character" and for malformed UTF-8.
enum class Character : char32_t { Null = 0, Replacement = 0xFFFD };

template <typename T> struct Vector2 {
  T x{}, y{};
  constexpr Vector2() = default;
  constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
  constexpr bool operator==(const Vector2&) const = default;
  constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
};
using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

// Four 8-bit channels. Colourb is straight alpha as written in style sheets;
// ColourbPremultiplied has red, green and blue already multiplied by alpha, the
// form vertices and generated pixels carry to the render interface.
struct Colourb {
  byte red = 0, green = 0, blue = 0, alpha = 255;
  constexpr bool operator==(const Colourb&) const = default;
};
struct ColourbPremultiplied {
  byte red = 0, green = 0, blue = 0, alpha = 0;
  constexpr bool operator==(const ColourbPremultiplied&) const = default;
};
ColourbPremultiplied ToPremultiplied(Colourb colour, float opacity = 1.f);

// An integer rectangle by its top-left and bottom-right corners (right/bottom exclusive).
struct Rectanglei {
  Vector2i p0, p1;
  constexpr int Width() const { return p1.x - p0.x; }
  constexpr int Height() const { return p1.y - p0.y; }
  constexpr bool operator==(const Rectanglei&) const = default;
};

// A float rectangle by its top-left and bottom-right corners.
struct Rectanglef {
  Vector2f p0, p1;
  constexpr float Width() const { return p1.x - p0.x; }
  constexpr float Height() const { return p1.y - p0.y; }
  constexpr bool Contains(Vector2f p) const { return p.x >= p0.x && p.x < p1.x && p.y >= p0.y && p.y < p1.y; }
  constexpr bool operator==(const Rectanglef&) const = default;
};

// A 4x4 matrix stored column by column: element (row r, column c) is data[c * 4 + r].
struct Matrix4f {
  float data[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float& at(int row, int column) { return data[column * 4 + row]; }
  float at(int row, int column) const { return data[column * 4 + row]; }
};

// Opaque handles owned by the render interface and the font engine; 0 means none.
using CompiledGeometryHandle = uintptr_t;
using TextureHandle = uintptr_t;
using LayerHandle = uintptr_t;
using CompiledFilterHandle = uintptr_t;
using CompiledShaderHandle = uintptr_t;
using FontFaceHandle = uintptr_t;
using FontEffectsHandle = int;
using FileHandle = uintptr_t;

namespace Style {
enum class FontStyle : uint8_t { Normal, Italic };
// 0 is automatic (taken from the face); otherwise 1-1000, 400 normal, 700 bold.
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };
enum class FontKerning : uint8_t { Auto, Normal, None };
// The computed direction: 0 automatic, 1 left-to-right, 2 right-to-left.
enum class Direction : uint8_t { Auto, Ltr, Rtl };
}  // namespace Style

}  // namespace Rml
