// Variant: the value of an event parameter or a filter/shader setting, and
// Dictionary, the named set of them.
#pragma once

#include "rml/types.h"

#include <charconv>
#include <type_traits>
#include <variant>

namespace Rml {

class Variant {
public:
  Variant() = default;
  Variant(bool v) : value_(v) {}
  Variant(int v) : value_(v) {}
  Variant(float v) : value_(v) {}
  Variant(double v) : value_(static_cast<float>(v)) {}
  // Without this overload a string literal would be stored as a bool, since a pointer converts to
  // bool in preference to a class.
  Variant(const char* v) : value_(String(v)) {}
  Variant(String v) : value_(std::move(v)) {}

  bool IsEmpty() const { return value_.index() == 0; }

  // The value as T, converting between numbers, booleans and text; a text that
  // is not wholly a number gives the default.
  template <typename T> T Get(T default_value = T()) const;

  // The held type counts too: an int 1 and a float 1 are not equal.
  bool operator==(const Variant&) const = default;

private:
  std::variant<std::monostate, bool, int, float, String> value_;
};

using Dictionary = UnorderedMap<String, Variant>;

namespace detail {
// std::from_chars takes no leading plus sign, so one is skipped. The whole text must be used up:
// "12px" fails, though out then already holds 12, so out means nothing after a false return.
template <typename T> bool ParseNumber(const String& text, T& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last;
}
}  // namespace detail

template <typename T> T Variant::Get(T default_value) const {
  if constexpr (std::is_same_v<T, String>) {
    if (auto* s = std::get_if<String>(&value_)) return *s;
    if (auto* b = std::get_if<bool>(&value_)) return *b ? "1" : "0";
    if (auto* i = std::get_if<int>(&value_)) return std::to_string(*i);
    if (auto* f = std::get_if<float>(&value_)) {
      char buf[32];
      // Writes the shortest text that reads back as the same float, so 0.1f gives "0.1".
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *f);
      return ec == std::errc() ? String(buf, end) : default_value;
    }
    return default_value;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (auto* b = std::get_if<bool>(&value_)) return *b;
    if (auto* i = std::get_if<int>(&value_)) return *i != 0;
    if (auto* f = std::get_if<float>(&value_)) return *f != 0.f;
    // Text other than these four words, such as "yes", gives the default.
    if (auto* s = std::get_if<String>(&value_)) {
      if (*s == "true" || *s == "1") return true;
      if (*s == "false" || *s == "0") return false;
    }
    return default_value;
  } else {
    static_assert(std::is_arithmetic_v<T>, "Variant converts to text, booleans and numbers only");
    if (auto* i = std::get_if<int>(&value_)) return static_cast<T>(*i);
    if (auto* f = std::get_if<float>(&value_)) return static_cast<T>(*f);
    if (auto* b = std::get_if<bool>(&value_)) return static_cast<T>(*b ? 1 : 0);
    if (auto* s = std::get_if<String>(&value_)) {
      T out{};
      // Parsing follows T: "1.5" read as an int stops at the point and gives the default, while a
      // stored float 1.5 is cut to 1.
      if (detail::ParseNumber(*s, out)) return out;
    }
    return default_value;
  }
}

}  // namespace Rml
