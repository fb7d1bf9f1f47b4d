// The launcher's strict JSON reader: one call turns a UTF-8 document into a
// tree of JsonValue records, refusing anything that is not well-formed JSON
// and bounding size, value count, nesting and string length so hostile input
// cannot exhaust memory or the stack. Accessors never fail: a wrong kind, a
// missing key or an index out of range gives a default or the shared null.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ivn {

struct JsonMember;

struct JsonValue {
  enum Kind : int32_t { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  int32_t kind = Null;
  uint8_t boolean = 0;
  double number = 0;
  std::string text;
  std::vector<JsonValue> elements;
  std::vector<JsonMember> members;

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue(JsonValue&& other) noexcept;             // the source is left null
  JsonValue& operator=(JsonValue&& other) noexcept;  // the source is left null
  ~JsonValue() = default;

  void reset();  // back to null, releasing the subtree

  bool boolOr(bool def) const;
  double numberOr(double def) const;
  int64_t intOr(int64_t def) const;  // truncated toward zero; def beyond +-9.2e18
  std::string stringOr(const std::string& def) const;
  size_t size() const;                      // members or elements; 0 otherwise
  const JsonValue& at(size_t i) const;      // element, or i-th member's value
  const JsonValue& get(const char* key) const;  // the last member with this key
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Limits, all inclusive maxima.
inline constexpr size_t kJsonMaxDocumentBytes = 0x400000;
inline constexpr size_t kJsonMaxValues = 0x40000;
inline constexpr int kJsonMaxDepth = 64;
inline constexpr size_t kJsonMaxStringBytes = 0x100000;

// The process-wide null that every failed lookup returns.
const JsonValue& JsonNull();

// Parses the whole of text into out. out is null on failure, never a partial
// tree; error (when given) is cleared and, on failure, receives one line:
// "offset N (line L, col C): message".
bool JsonParse(const std::string& text, JsonValue& out, std::string* error);

// Appends one code point as UTF-8; the argument is not checked.
void appendUtf8(std::string& s, uint32_t codePoint);

// text as a quoted JSON string, with quotes, backslashes and control bytes escaped
std::string jsonString(const std::string& text);

}  // namespace ivn
