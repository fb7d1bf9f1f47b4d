// Str8: construction, assignment, appending and editing of 8-bit strings, and
// their concatenation. The sizing rules are shared with Str (str.cpp).
//
// Map: construction and assignment | appending | editing | concatenation
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/base/str_buffer.h"
#include "engine/base/str.h"

namespace OV {

// Does for 8-bit strings what the UTF-16 class does for its own: it owns one terminated block or
// none, and routes text through assign and append helpers into str_buffer. UTF-16 input takes the
// separate unit helpers, which narrow it without UTF-8 encoding. StrGrowth and StrConcatCapacity
// set the sizes of appends and concatenations, so both classes keep the same rules. The editing
// methods work in place and restore the terminator after each change of length.
constinit const Str8 EmptyStr8;

namespace {

// Tab, line feed, carriage return and space.
bool IsWhite8(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

char* StrAccess::resize(Str8& s, int n) {
  if (n <= 0) {
    s.clear();
    return s.data_;
  }
  // The terminator needs its own byte, so n equal to the capacity is already too large.
  if (n >= s.capacity_) s.reserve(n);
  s.length_ = n;
  // The new end is marked before the caller fills the bytes; a caller may write n bytes and must
  // leave this one alone.
  s.data_[n] = 0;
  return s.data_;
}

// --- Construction and assignment ---

Str8::Str8(const char* text) {
  if (text && *text) assignBytes(text, int64_t(std::strlen(text)));
}

Str8::Str8(const char16_t* text) {
  if (text && *text) assignUnits(text, int64_t(std::char_traits<char16_t>::length(text)));
}

Str8::Str8(const Str& s) {
  if (s.length_) assignUnits(s.data_, s.length_);
}

Str8::Str8(const Str8& s) {
  if (s.length_) assignBytes(s.data_, s.length_);
}

// Clearing the source leaves it a valid empty string whose destructor frees nothing.
Str8::Str8(Str8&& s) noexcept : data_(s.data_), capacity_(s.capacity_), length_(s.length_) {
  s.data_ = nullptr;
  s.capacity_ = s.length_ = 0;
}

Str8::~Str8() {
  if (data_) Free(data_);
}

Str8& Str8::assignBytes(const char* bytes, int64_t n) {
  str_buffer::Assign(data_, capacity_, length_, bytes, n);
  return *this;
}

Str8& Str8::assignUnits(const char16_t* units, int64_t n) {
  str_buffer::Assign(data_, capacity_, length_, units, n);
  return *this;
}

Str8& Str8::operator=(const char* text) {
  // Catches assignment of the string's own data(), and also null assigned to a string without a
  // block.
  if (text == data_) return *this;
  if (!text || !*text) return clear();
  return assignBytes(text, int64_t(std::strlen(text)));
}

// No test for its own buffer is needed, as the source units have a different type from the stored
// bytes.
Str8& Str8::operator=(const char16_t* text) {
  if (!text || !*text) return clear();
  return assignUnits(text, int64_t(std::char_traits<char16_t>::length(text)));
}

Str8& Str8::operator=(const Str& s) {
  if (!s.length_) return clear();
  return assignUnits(s.data_, s.length_);
}

Str8& Str8::operator=(const Str8& s) {
  if (&s == this) return *this;
  if (!s.length_) return clear();
  return assignBytes(s.data_, s.length_);
}

Str8& Str8::operator=(Str8&& s) noexcept {
  if (&s == this) return *this;
  // The old block is released only after the self test, since freeing first would lose the text in
  // a self-move.
  if (data_) Free(data_);
  data_ = s.data_;
  capacity_ = s.capacity_;
  length_ = s.length_;
  s.data_ = nullptr;
  s.capacity_ = s.length_ = 0;
  return *this;
}

const char* Str8::text() const { return data_ ? data_ : ""; }

void Str8::swap(Str8& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(length_, other.length_);
}

// --- Appending ---

void Str8::growFor(int64_t added) {
  const int32_t capacity = StrGrowth(capacity_, length_, added);
  if (capacity != capacity_) str_buffer::Regrow(data_, capacity_, length_, capacity);
}

Str8& Str8::appendBytes(const char* bytes, int64_t n) {
  str_buffer::Append(data_, capacity_, length_, bytes, n, StrGrowth);
  return *this;
}

Str8& Str8::appendUnits(const char16_t* units, int64_t n) {
  str_buffer::Append(data_, capacity_, length_, units, n, StrGrowth);
  return *this;
}

Str8& Str8::operator+=(const char* text) {
  if (!text || !*text) return *this;
  return appendBytes(text, int64_t(std::strlen(text)));
}

Str8& Str8::operator+=(const Str& s) { return appendUnits(s.data_, s.length_); }
Str8& Str8::operator+=(const Str8& s) { return appendBytes(s.data_, s.length_); }
// A char has no terminator, so its address goes in with a length of 1.
Str8& Str8::operator+=(char c) { return appendBytes(&c, 1); }
Str8& Str8::operator+=(bool b) { return appendBytes(b ? "1" : "0", 1); }

Str8& Str8::operator+=(int32_t i) {
  char buffer[256];
  // Goes through the const char* overload, which finds the length by scanning to the terminator.
  return *this += IntToText(i, buffer);
}

Str8& Str8::operator+=(int64_t i) {
  char buffer[256];
  return *this += IntToText(i, buffer);
}

// --- Editing ---

Str8& Str8::reserve(int n) {
  if (n <= 0) return *this;
  // The largest int is refused because n + 1 would overflow; one less still yields StrMaxCapacity.
  if (n == StrMaxCapacity) Exit(u"'Str8.reserve' size too big");
  if (n < capacity_) return *this;
  str_buffer::Regrow(data_, capacity_, length_, n + 1);
  return *this;
}

Str8& Str8::clear() {
  length_ = 0;
  if (data_) data_[0] = 0;
  return *this;
}

Str8& Str8::del() {
  if (data_) Free(data_);
  capacity_ = length_ = 0;
  return *this;
}

Str8& Str8::truncate(int length) {
  length = std::max(length, 0);
  // This can only shorten. It also returns for a string without a block, whose length is 0, before
  // data_ is written.
  if (length >= length_) return *this;
  length_ = length;
  data_[length_] = 0;
  return *this;
}

// The end is trimmed first, so a string of blanks stops with end at 0 and the forward scan does
// not run. For two spaces, "ab" and one space, end becomes 4 and start 2, and 2 bytes move to the
// front.
Str8& Str8::trim() {
  int end = length_;
  while (end > 0 && IsWhite8(data_[end - 1])) --end;
  int start = 0;
  while (start < end && IsWhite8(data_[start])) ++start;
  // Leaves an empty string here, so data_ is not null below.
  if (start == 0 && end == length_) return *this;
  // The ranges may overlap, which memmove allows and memcpy does not. The old terminator is not
  // moved, so a new one is written after the length is set.
  std::memmove(data_, data_ + start, size_t(end - start));
  length_ = end - start;
  data_[length_] = 0;
  return *this;
}

// --- Concatenation ---

Str8 Str8ForConcat(const Str8& left, int64_t right_units) {
  Str8 result;
  const int32_t capacity = StrConcatCapacity(int64_t(left.length()) + right_units);
  // Room for both operands is made before the left one is copied, so the caller's append fits
  // without a second allocation.
  if (capacity) result.reserve(capacity - 1);
  result += left;
  return result;
}

Str8 operator+(const Str8& a, const char* b) {
  if (!b || !*b) return Str8(a);
  Str8 result = Str8ForConcat(a, int64_t(std::strlen(b)));
  result += b;
  return result;
}

Str8 operator+(const Str8& a, int32_t b) {
  // 11 bytes hold the longest int32_t text, "-2147483648"; shorter numbers leave the rest as spare
  // room.
  Str8 result = Str8ForConcat(a, 11);
  result += b;
  return result;
}

Str8 operator+(const Str8& a, char b) {
  Str8 result = Str8ForConcat(a, 1);
  result += b;
  return result;
}

}  // namespace OV
