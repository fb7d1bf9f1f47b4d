/*
 * Turns transform text into a matrix and offers the matrix operations that go with it. Points are
 * column vectors: the offset sits in column 3, and a product applies its right factor first.
 * ParseTransform reads one function at a time, builds its matrix and multiplies it onto the result
 * so far.
 */
#include "rml/transform.h"

#include "rml/string_utilities.h"

#include <charconv>
#include <cmath>

namespace Rml {
namespace {

// Splits "1.5dp" into 1.5 and "dp"; unit is a view into text. The plus sign is removed because
// from_chars does not accept one, and the finite check turns away "inf" and "nan", which it does
// accept.
bool ParseNumber(StringView text, float& value, StringView& unit) {
  text = StringUtilities::StripWhitespace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || !std::isfinite(value)) return false;
  unit = text.substr(size_t(end - text.data()));
  return true;
}

// "50%" with base 200 gives 100. A bare number is accepted only when it is zero.
bool ParseLength(StringView text, float base, float dp_ratio, float& out) {
  StringView unit;
  if (!ParseNumber(text, out, unit)) return false;
  if (unit == "dp") out *= dp_ratio;
  else if (unit == "%") out *= base / 100.f;
  else if (!(unit == "px" || (unit.empty() && out == 0))) return false;
  return true;
}

// "90deg" and "0.25turn" both give about 1.5708.
bool ParseAngle(StringView text, float& radians) {
  StringView unit;
  if (!ParseNumber(text, radians, unit)) return false;
  if (unit == "deg") radians *= 3.14159265f / 180.f;
  else if (unit == "turn") radians *= 2 * 3.14159265f;
  else if (!(unit == "rad" || (unit.empty() && radians == 0))) return false;
  return true;
}

StringList Arguments(StringView args) {
  StringList out;
  for (String& piece : StringUtilities::ExpandString(args, ',')) out.push_back(std::move(piece));
  return out;
}

}  // namespace

Matrix4f Multiply(const Matrix4f& a, const Matrix4f& b) {
  Matrix4f m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.at(r, k) * b.at(k, c);
      m.at(r, c) = sum;
    }
  return m;
}

// Sets only the offset and relies on a new Matrix4f being the identity.
Matrix4f Translation(Vector2f offset) {
  Matrix4f m;
  m.at(0, 3) = offset.x;
  m.at(1, 3) = offset.y;
  return m;
}

Vector2f TransformPoint(const Matrix4f& m, Vector2f p) {
  return {m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 3), m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 3)};
}

// out must not be the same matrix as m, whose offset is still read after out is reset. Scale 2
// with offset 10 inverts to scale 0.5 with offset -5.
bool InvertAffine(const Matrix4f& m, Matrix4f& out) {
  const float a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1);
  const float det = a * d - b * c;
  // A flattened box, such as one with scale 0, has no inverse; out is left untouched.
  if (std::fabs(det) < 1e-12f) return false;
  out = Matrix4f();
  out.at(0, 0) = d / det;
  out.at(0, 1) = -b / det;
  out.at(1, 0) = -c / det;
  out.at(1, 1) = a / det;
  out.at(0, 3) = -(out.at(0, 0) * m.at(0, 3) + out.at(0, 1) * m.at(1, 3));
  out.at(1, 3) = -(out.at(1, 0) * m.at(0, 3) + out.at(1, 1) * m.at(1, 3));
  return true;
}

// Blank text gives the identity. On failure out may hold the functions read so far, so use it only
// when the result is true.
bool ParseTransform(StringView text, Vector2f box_size, float dp_ratio, Matrix4f& out) {
  out = Matrix4f();
  text = StringUtilities::StripWhitespace(text);
  while (!text.empty()) {
    const size_t open = text.find('('), close = text.find(')');
    if (open == StringView::npos || close == StringView::npos || close < open) return false;
    const String name(StringUtilities::StripWhitespace(text.substr(0, open)));
    const StringList args = Arguments(text.substr(open + 1, close - open - 1));
    // Moves on before the function is evaluated, which is fine because name and args are copies.
    text = StringUtilities::StripWhitespace(text.substr(close + 1));
    Matrix4f step;
    if (name == "translate" || name == "translateX" || name == "translateY") {
      float x = 0, y = 0;
      const bool only_y = name == "translateY";
      if (args.empty() || args.size() > (name == "translate" ? 2u : 1u)) return false;
      // Percentages refer to the box side along the axis moved, so translateY takes the height and
      // writes y.
      if (!ParseLength(args[0], only_y ? box_size.y : box_size.x, dp_ratio, only_y ? y : x)) return false;
      if (args.size() == 2 && !ParseLength(args[1], box_size.y, dp_ratio, y)) return false;
      step = Translation({x, y});
    } else if (name == "scale" || name == "scaleX" || name == "scaleY") {
      float sx = 1, sy = 1;
      StringView unit;
      if (args.empty() || args.size() > (name == "scale" ? 2u : 1u)) return false;
      float first;
      if (!ParseNumber(args[0], first, unit) || !unit.empty()) return false;
      // A single argument scales both axes; a second one replaces sy below.
      if (name == "scale") sx = sy = first;
      if (name == "scaleX") sx = first;
      if (name == "scaleY") sy = first;
      if (args.size() == 2 && (!ParseNumber(args[1], sy, unit) || !unit.empty())) return false;
      step.at(0, 0) = sx;
      step.at(1, 1) = sy;
    } else if (name == "rotate") {
      float angle;
      if (args.size() != 1 || !ParseAngle(args[0], angle)) return false;
      // A quarter turn takes (1, 0) to (0, 1).
      step.at(0, 0) = std::cos(angle);
      step.at(0, 1) = -std::sin(angle);
      step.at(1, 0) = std::sin(angle);
      step.at(1, 1) = std::cos(angle);
    } else {
      return false;
    }
    // The function written last acts on a point first: "translate(10px) scale(2)" takes x = 1 to
    // 12, the reverse order to 22.
    out = Multiply(out, step);
  }
  return true;
}

}  // namespace Rml
