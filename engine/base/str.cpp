// Str: construction, assignment, appending and editing of UTF-16 strings, the
// shared sizing rules, and concatenation.
//
// Map: sizing rules | construction and assignment | appending | editing | concatenation
#include "engine/base/str.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/alloc.h"
#include "engine/base/char_table.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/base/str_buffer.h"

namespace OV {

// Builds, changes and joins UTF-16 strings that own one block or none, where capacity_ includes
// the terminator's unit and length_ does not. Public constructors and operators settle null and
// empty text, measure the rest and hand it to the assign or append helpers, which pass the three
// fields to str_buffer. Appends take their growth from StrGrowth, while reserve asks for an exact
// size. Concatenations first size a fresh result through StrForConcat, then append into it.
// EmptyStr is constant-initialized, so static constructors elsewhere can already use it.
constinit const Str EmptyStr;

namespace {

constexpr int32_t kMinGrowCapacity = 16;
constexpr char16_t kEmptyUnits[1] = {0};

int64_t UnitCount(const char16_t* text) { return int64_t(std::char_traits<char16_t>::length(text)); }

}  // namespace

// --- Sizing rules ---

int32_t StrGrowth(int32_t capacity, int32_t length, int64_t added) {
  const int64_t total = int64_t(length) + added;
  // total leaves out the terminator, so 2^31 - 2 units still pass and need exactly StrMaxCapacity.
  if (total >= StrMaxCapacity) Exit(u"Str size too big");
  const int64_t needed = total + 1;
  if (needed <= capacity) return capacity;
  // Growing by half spares repeated short appends a copy each time: capacity 16 holding 15 units,
  // plus 1, needs 17 and gets 24. The sum is 64-bit because 1.5 times a large capacity overflows
  // int32_t.
  const int64_t grown = std::min<int64_t>(int64_t(capacity) + capacity / 2, StrMaxCapacity);
  return int32_t(std::max({grown, needed, int64_t(kMinGrowCapacity)}));
}

int32_t StrConcatCapacity(int64_t n) {
  if (n <= 0) return 0;
  // 20 units give 20 + 10 + 1 = 31; 5 units give 9, which the minimum raises to 16.
  const int64_t capacity = std::min<int64_t>(n + (n + 1) / 2 + 1, StrMaxCapacity);
  return int32_t(std::max<int64_t>(capacity, kMinGrowCapacity));
}

char16_t* StrAccess::resize(Str& s, int n) {
  if (n <= 0) {
    s.clear();
    return s.data_;
  }
  // Equality also needs a reserve, because n units occupy n + 1 with the terminator.
  if (n >= s.capacity_) s.reserve(n);
  s.length_ = n;
  s.data_[n] = 0;
  return s.data_;
}

// --- Construction and assignment ---

Str::Str(const char* text) {
  if (text && *text) assignBytes(text, int64_t(std::strlen(text)));
}

// Null or empty text leaves the default members alone, so no block is allocated.
Str::Str(const char16_t* text) {
  if (text && *text) assignUnits(text, UnitCount(text));
}

Str::Str(const Str& s) {
  if (s.length_) assignUnits(s.data_, s.length_);
}

Str::Str(const Str8& s) {
  if (s.length_) assignBytes(s.data_, s.length_);
}

// The source must give up its pointer, or both destructors would free the same block.
Str::Str(Str&& s) noexcept : data_(s.data_), capacity_(s.capacity_), length_(s.length_) {
  s.data_ = nullptr;
  s.capacity_ = s.length_ = 0;
}

Str::~Str() {
  if (data_) Free(data_);
}

Str& Str::assignUnits(const char16_t* units, int64_t n) {
  str_buffer::Assign(data_, capacity_, length_, units, n);
  return *this;
}

Str& Str::assignBytes(const char* bytes, int64_t n) {
  str_buffer::Assign(data_, capacity_, length_, bytes, n);
  return *this;
}

Str& Str::operator=(const char* text) {
  if (!text || !*text) return clear();
  return assignBytes(text, int64_t(std::strlen(text)));
}

Str& Str::operator=(const char16_t* text) {
  // Assigning a string its own data() changes nothing. A pointer further into the buffer passes
  // this test and relies on assignUnits accepting overlapping units.
  if (text == data_) return *this;
  if (!text || !*text) return clear();
  return assignUnits(text, UnitCount(text));
}

Str& Str::operator=(const Str& s) {
  if (&s == this) return *this;
  // An empty source keeps this string's block for later use instead of freeing it.
  if (!s.length_) return clear();
  return assignUnits(s.data_, s.length_);
}

Str& Str::operator=(const Str8& s) {
  if (!s.length_) return clear();
  return assignBytes(s.data_, s.length_);
}

Str& Str::operator=(Str&& s) noexcept {
  if (&s == this) return *this;
  if (data_) Free(data_);
  data_ = s.data_;
  capacity_ = s.capacity_;
  length_ = s.length_;
  s.data_ = nullptr;
  s.capacity_ = s.length_ = 0;
  return *this;
}

// Reads the shared terminator when there is no block, so callers can scan the result without a
// null test.
const char16_t* Str::text() const { return data_ ? data_ : kEmptyUnits; }

void Str::swap(Str& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(length_, other.length_);
}

// --- Appending ---

void Str::growFor(int64_t added) {
  const int32_t capacity = StrGrowth(capacity_, length_, added);
  if (capacity != capacity_) str_buffer::Regrow(data_, capacity_, length_, capacity);
}

// StrGrowth is passed in as the sizing rule, so Str and Str8 grow alike through the same template
// code.
Str& Str::appendUnits(const char16_t* units, int64_t n) {
  str_buffer::Append(data_, capacity_, length_, units, n, StrGrowth);
  return *this;
}

Str& Str::appendBytes(const char* bytes, int64_t n) {
  str_buffer::Append(data_, capacity_, length_, bytes, n, StrGrowth);
  return *this;
}

Str& Str::operator+=(const char* text) {
  if (!text || !*text) return *this;
  return appendBytes(text, int64_t(std::strlen(text)));
}

Str& Str::operator+=(const char16_t* text) {
  if (!text || !*text) return *this;
  return appendUnits(text, UnitCount(text));
}

// Also covers s += s, where the source units lie in the buffer being extended.
Str& Str::operator+=(const Str& s) { return appendUnits(s.data_, s.length_); }
Str& Str::operator+=(const Str8& s) { return appendBytes(s.data_, s.length_); }

Str& Str::operator+=(char c) { return appendBytes(&c, 1); }

Str& Str::operator+=(char16_t c) { return appendUnits(&c, 1); }

Str& Str::operator+=(bool b) { return appendBytes(b ? "1" : "0", 1); }

namespace {
// The formatters build their text backwards, so it always ends at the buffer's last byte.
int64_t TextLength(const char (&buffer)[256], const char* text) { return int64_t(buffer + 255 - text); }
}  // namespace

// The length comes from the pointer, with no scan: "42" starts at buffer + 253, and 255 - 253
// gives 2.
Str& Str::operator+=(int32_t i) {
  char buffer[256];
  const char* t = IntToText(i, buffer);
  return appendBytes(t, TextLength(buffer, t));
}

Str& Str::operator+=(int64_t i) {
  char buffer[256];
  const char* t = IntToText(i, buffer);
  return appendBytes(t, TextLength(buffer, t));
}

// The cast picks the uint64_t overload, so 65 appends "65" and not the letter A; without it the
// call would recurse into itself.
Str& Str::operator+=(uint8_t u) { return *this += uint64_t(u); }
Str& Str::operator+=(uint32_t u) { return *this += uint64_t(u); }

Str& Str::operator+=(uint64_t u) {
  char buffer[256];
  const char* t = IntToText(u, buffer);
  return appendBytes(t, TextLength(buffer, t));
}

Str& Str::operator+=(float f) {
  char buffer[256];
  // A real's text is placed around the decimal point at buffer[128], so its end is found by its
  // terminator and not by TextLength.
  return *this += RealToText(buffer, 3, 0, f);
}

Str& Str::operator+=(double d) {
  char buffer[256];
  return *this += RealToText(buffer, 9, 0, d);
}

// --- Editing ---

Str& Str::reserve(int n) {
  if (n <= 0) return *this;
  // n + 1 below would overflow int for this one value.
  if (n == StrMaxCapacity) Exit(u"'Str.reserve' size too big");
  // n excludes the terminator, so n < capacity_ already means enough room; a smaller request never
  // shrinks the block.
  if (n < capacity_) return *this;
  str_buffer::Regrow(data_, capacity_, length_, n + 1);
  return *this;
}

Str& Str::clear() {
  length_ = 0;
  if (data_) data_[0] = 0;
  return *this;
}

Str& Str::del() {
  if (data_) Free(data_);
  capacity_ = length_ = 0;
  return *this;
}

Str& Str::removeLast(int n) {
  if (n <= 0 || !length_) return *this;
  // Both operands are positive here, so the subtraction cannot overflow; removing 9 from 5 units
  // gives -4, clamped to 0.
  length_ = std::max(length_ - n, 0);
  data_[length_] = 0;
  return *this;
}

Str& Str::remove(int index, int count) {
  // 64-bit, so a negative index cannot overflow the count.
  int64_t from = index, n = count;
  // The part of the range before the start is cut off: index -2 with count 5 removes only the
  // first 3 units.
  if (from < 0) {
    n += from;
    from = 0;
  }
  // An index at or past the end makes n zero or negative, as does a negative count, and the next
  // test returns before a null data_ could be used.
  n = std::min<int64_t>(n, int64_t(length_) - from);
  if (n <= 0) return *this;
  // The tail moves down together with its terminator.
  std::memmove(data_ + from, data_ + from + n, size_t(length_ - from - n + 1) * sizeof(char16_t));
  // With 10 units, removing 4 at index 3 moved 10 - 3 - 4 + 1 = 4 units, and the length becomes 6.
  length_ -= int32_t(n);
  return *this;
}

namespace {
bool IsSlash(char16_t c) { return c == u'/' || c == u'\\'; }
}  // namespace

// An empty string stays empty, since adding a slash would turn it into the root. A trailing
// backslash counts as a slash and is not replaced, and switching off removes one slash at most.
Str& Str::setTrailingSlash(bool on) {
  if (on) {
    if (length_ && !IsSlash(last())) *this += u'/';
    return *this;
  }
  // A lone '/' is the root and stays.
  if (length_ > 1 && IsSlash(last())) removeLast(1);
  return *this;
}

Str& Str::addSpace() {
  if (length_ && !IsWhite(last())) *this += u' ';
  return *this;
}

Str& Str::addLine() {
  if (length_ && last() != u'\n') *this += u'\n';
  return *this;
}

// --- Concatenation ---

Str StrForConcat(const Str& left, int64_t right_units) {
  Str result;
  const int32_t capacity = StrConcatCapacity(int64_t(left.length()) + right_units);
  // reserve adds the terminator's unit itself, hence the - 1: a capacity of 31 is requested as 30.
  // Two empty operands give 0 and allocate nothing.
  if (capacity) result.reserve(capacity - 1);
  result += left;
  return result;
}

Str operator+(const Str& a, const char* b) {
  // Nothing to add, so a plain copy avoids the spare room of a concatenation.
  if (!b || !*b) return Str(a);
  Str result = StrForConcat(a, int64_t(std::strlen(b)));
  result += b;
  return result;
}

Str operator+(const Str& a, const char16_t* b) {
  if (!b || !*b) return Str(a);
  Str result = StrForConcat(a, UnitCount(b));
  result += b;
  return result;
}

Str operator+(const Str& a, const Str& b) {
  Str result = StrForConcat(a, b.length());
  result += b;
  return result;
}

Str operator+(const Str& a, const Str8& b) {
  Str result = StrForConcat(a, b.length());
  result += b;
  return result;
}

Str operator+(const Str8& a, const Str& b) {
  // The left operand has another type and cannot be copied by StrForConcat, so an empty left is
  // used and both lengths count as units to add.
  Str result = StrForConcat(EmptyStr, int64_t(a.length()) + b.length());
  result += a;
  result += b;
  return result;
}

Str operator+(const Str& a, char b) {
  Str result = StrForConcat(a, 1);
  result += b;
  return result;
}

Str operator+(const Str& a, char16_t b) {
  Str result = StrForConcat(a, 1);
  result += b;
  return result;
}

// Room for the longest text of each integer type: 11 for int32 ("-2147483648"),
// 20 for int64, 10 for uint32.
Str operator+(const Str& a, int32_t b) {
  Str result = StrForConcat(a, 11);
  result += b;
  return result;
}

Str operator+(const Str& a, int64_t b) {
  Str result = StrForConcat(a, 20);
  result += b;
  return result;
}

Str operator+(const Str& a, uint32_t b) {
  Str result = StrForConcat(a, 10);
  result += b;
  return result;
}

}  // namespace OV
