// Str: the engine's string of UTF-16 code units; Str8: the same with 8-bit
// characters (names, keys, HTTP texts, UTF-8 data). An empty string owns no
// buffer; construction and assignment allocate exactly the length plus the
// terminator, appends grow by the rule max(capacity * 1.5, need, 16).
// 8-bit text widens to Str byte by byte; only DecodeUTF8/EncodeUTF8 convert UTF-8.
//
// Map: Str | Str8 | sizing rules | concatenation | conversions and predicates
#pragma once
#include <cstdint>

#include "engine/base/relocatable.h"

namespace OV {

class Str8;

// --- Str ---
class Str {
 public:
  Str() = default;
  Str(const char* text);
  Str(const char16_t* text);
  Str(const Str& s);
  Str(const Str8& s);
  Str(Str&& s) noexcept;
  ~Str();

  Str& operator=(const char* text);
  Str& operator=(const char16_t* text);
  Str& operator=(const Str& s);
  Str& operator=(const Str8& s);
  Str& operator=(Str&& s) noexcept;

  int length() const { return length_; }
  int capacity() const { return capacity_; }
  const char16_t* data() const { return data_; }  // null when no buffer
  const char16_t* text() const;                    // never null ("" when no buffer)
  bool is() const { return length_ > 0; }
  char16_t operator[](int i) const { return (i >= 0 && i < length_) ? data_[i] : char16_t(0); }
  char16_t last() const { return length_ ? data_[length_ - 1] : char16_t(0); }

  Str& operator+=(const char* text);
  Str& operator+=(const char16_t* text);
  Str& operator+=(const Str& s);
  Str& operator+=(const Str8& s);
  Str& operator+=(char c);
  Str& operator+=(char16_t c);
  Str& operator+=(bool b);
  Str& operator+=(int32_t i);
  Str& operator+=(int64_t i);
  Str& operator+=(uint8_t u);
  Str& operator+=(uint32_t u);
  Str& operator+=(uint64_t u);
  Str& operator+=(float f);
  Str& operator+=(double d);

  Str& reserve(int n);
  Str& clear();
  Str& del();
  Str& removeLast(int n);
  Str& remove(int index, int count = 1);
  Str& setTrailingSlash(bool on);
  Str& addSpace();
  Str& addLine();

  void swap(Str& other) noexcept;

 private:
  friend class Str8;
  friend struct StrAccess;
  void growFor(int64_t added);
  Str& appendUnits(const char16_t* units, int64_t n);  // units may lie in this string's buffer
  Str& appendBytes(const char* bytes, int64_t n);      // widened
  Str& assignUnits(const char16_t* units, int64_t n);  // units may lie in this string's buffer
  Str& assignBytes(const char* bytes, int64_t n);

  char16_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
};

// --- Str8 ---
class Str8 {
 public:
  Str8() = default;
  Str8(const char* text);
  Str8(const char16_t* text);
  Str8(const Str& s);
  Str8(const Str8& s);
  Str8(Str8&& s) noexcept;
  ~Str8();

  Str8& operator=(const char* text);
  Str8& operator=(const char16_t* text);
  Str8& operator=(const Str& s);
  Str8& operator=(const Str8& s);
  Str8& operator=(Str8&& s) noexcept;

  int length() const { return length_; }
  int capacity() const { return capacity_; }
  const char* data() const { return data_; }  // null when no buffer
  const char* text() const;                    // never null
  bool is() const { return length_ > 0; }
  char operator[](int i) const { return (i >= 0 && i < length_) ? data_[i] : char(0); }
  char last() const { return length_ ? data_[length_ - 1] : char(0); }

  Str8& operator+=(const char* text);
  Str8& operator+=(const Str& s);
  Str8& operator+=(const Str8& s);
  Str8& operator+=(char c);
  Str8& operator+=(char16_t c) = delete;  // not a byte; would append its number
  Str8& operator+=(bool b);
  Str8& operator+=(int32_t i);
  Str8& operator+=(int64_t i);

  Str8& reserve(int n);
  Str8& clear();
  Str8& del();
  Str8& truncate(int length);
  Str8& trim();

  void swap(Str8& other) noexcept;

 private:
  friend class Str;
  friend struct StrAccess;
  void growFor(int64_t added);
  Str8& appendBytes(const char* bytes, int64_t n);      // bytes may lie in this string's buffer
  Str8& appendUnits(const char16_t* units, int64_t n);  // narrowed
  Str8& assignBytes(const char* bytes, int64_t n);      // bytes may lie in this string's buffer
  Str8& assignUnits(const char16_t* units, int64_t n);

  char* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
};

extern const Str EmptyStr;
extern const Str8 EmptyStr8;

// For code that produces a string's units itself (converters, file readers): sets the
// length to n (n <= 0 empties), reusing the buffer when it has room and otherwise
// replacing it with one of exactly n + 1 units; the first min(n, old length) units are
// kept, the rest are left for the caller to write. Returns the buffer (null for n <= 0
// on a string without one).
struct StrAccess {
  static char16_t* resize(Str& s, int n);
  static char* resize(Str8& s, int n);
};

// --- Sizing rules ---
// The largest capacity: the longest string has 2^31 - 2 units plus its terminator.
constexpr int32_t StrMaxCapacity = 0x7FFFFFFF;

// The capacity a string of `capacity` and `length` must have to take `added` more units:
// `capacity` itself when they fit, else max(capacity * 1.5, need, 16). Growing past the
// longest string is fatal ("Str size too big").
int32_t StrGrowth(int32_t capacity, int32_t length, int64_t added);

// The capacity of a concatenation result of `n` units: n + (n + 1) / 2 + 1, at least 16;
// 0 for n = 0.
int32_t StrConcatCapacity(int64_t n);

// --- Concatenation: one allocation sized n + (n + 1) / 2 + 1 ---
Str operator+(const Str& a, const char* b);
Str operator+(const Str& a, const char16_t* b);
Str operator+(const Str& a, const Str& b);
Str operator+(const Str& a, const Str8& b);
Str operator+(const Str8& a, const Str& b);
Str operator+(const Str& a, char b);
Str operator+(const Str& a, char16_t b);  // one unit, not its number
Str operator+(const Str& a, int32_t b);
Str operator+(const Str& a, int64_t b);
Str operator+(const Str& a, uint32_t b);
Str8 operator+(const Str8& a, const char* b);
Str8 operator+(const Str8& a, int32_t b);
Str8 operator+(const Str8& a, char b);  // one byte, not its number
Str8 operator+(const Str8& a, char16_t b) = delete;

// A copy of `left` with the room of a concatenation that adds `right_units` units;
// the forms above and the math types' concatenations append to it.
Str StrForConcat(const Str& left, int64_t right_units);
Str8 Str8ForConcat(const Str8& left, int64_t right_units);

// --- Conversions ---
// Decoding stops silently at the first invalid sequence (a stray continuation byte, a
// missing continuation, an overlong form, an encoded surrogate, a value above U+10FFFF,
// a lead byte F8-FF) and keeps what came before.
Str DecodeUTF8(const char* text);
Str DecodeUTF8(const char* text, int64_t bytes);  // stops at `bytes` as well as at a terminator
// Surrogate pairs become four bytes; a lone surrogate of either kind three bytes.
Str8 EncodeUTF8(const Str& s);
// The same bytes for n units written to out, or only counted when out is null;
// returns the byte count. For callers that keep the bytes in their own buffer.
int64_t EncodeUTF8Units(const char16_t* units, int n, char* out);
// Names the OS hands over (arguments, paths, folder entries) are bytes, not
// always UTF-8: decoding keeps every byte that is no part of a character as the
// lone unit U+DC80-U+DCFF, and encoding turns those units back into their
// bytes, so a name goes back to the OS exactly as it came.
Str DecodeOSName(const char* name);
Str8 EncodeOSName(const Str& s);
Str UnixPath(const Str& s);
Str8 PosixPathUTF8(const Str& s);  // UnixPath, then EncodeOSName
Str Replace(const Str& s, char16_t from, char16_t to);
Str CaseDown(const Str& s);
Str StrSkipLeadingSpace(const Str& s);
Str SkipStart(const Str& text, const Str& start);
Str SkipEnd(const Str& text, const Str& end);
Str IntToStr(int64_t value, int digits = -1, int separator = 0);
Str HexToStr(uint64_t value, int digits = -1, int separator = 0, bool prefix = false);
Str RealToStr(double value, int precision = 3, int separator = 0);
Str BytesToHex(const void* data, int size, bool prefix = false);
Str StrFromBytes(const void* data, int size);
bool StrToBytes(const Str& s, void* dest, int size);

// --- Predicates ---
bool HasUnicode(const Str& s);
bool HasWide(const Str& s);
bool HasWide(const char16_t* text);

// Both hold only a pointer to their own block.
template <> struct Relocatable<Str> : std::true_type {};
template <> struct Relocatable<Str8> : std::true_type {};

}  // namespace OV
