// Conversions that make new strings: UTF-8 decoding and encoding, path forms,
// unit replacement and case, prefix and suffix removal, number and byte texts,
// and the predicates on a string's units.
//
// Map: UTF-8 | paths and units | numbers and bytes | predicates
#include <cstring>

#include "engine/base/char_table.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/base/str.h"

namespace OV {

namespace {

// A copy of `count` units of `s` from `from`; units are copied as they are,
// zero units included.
Str Slice(const Str& s, int from, int count) {
  Str result;
  if (count <= 0) return result;
  char16_t* dst = StrAccess::resize(result, count);
  std::memcpy(dst, s.data() + from, size_t(count) * sizeof(char16_t));
  return result;
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

// --- UTF-8 ---

namespace {

// The scalar value of the sequence at s (left bytes from there) and its length,
// or 0 when it is no character: every form that is not the shortest encoding of
// a scalar value is refused, since overlong forms and encoded surrogates are how
// checks on the decoded text (path separators, "..", terminators) get bypassed.
int DecodeOne(const uint8_t* s, int64_t left, uint32_t& v) {
  const uint8_t b = s[0];
  // The n continuation bytes after the lead, or false when one is missing or cut off.
  auto continued = [&](int n) {
    if (left <= n) return false;
    for (int k = 1; k <= n; ++k)
      if (!IsContinuation(s[k])) return false;
    return true;
  };
  if (b < 0x80) {
    v = b;
    return 1;
  }
  if (b < 0xC0) return 0;  // a continuation byte cannot start a character
  if (b < 0xE0) {
    if (!continued(1)) return 0;
    v = uint32_t(b & 0x1F) << 6 | (s[1] & 0x3F);
    return v < 0x80 ? 0 : 2;
  }
  if (b < 0xF0) {
    if (!continued(2)) return 0;
    v = uint32_t(b & 0x0F) << 12 | uint32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    return v < 0x800 || (v >= 0xD800 && v <= 0xDFFF) ? 0 : 3;
  }
  if (b < 0xF8) {
    if (!continued(3)) return 0;
    v = uint32_t(b & 0x07) << 18 | uint32_t(s[1] & 0x3F) << 12 | uint32_t(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
    return v < 0x10000 || v > 0x10FFFF ? 0 : 4;
  }
  return 0;  // F8-FF start no character
}

void AddScalar(Str& out, uint32_t v) {
  if (v < 0x10000) {
    out += char16_t(v);
    return;
  }
  out += char16_t(0xD800 + ((v - 0x10000) >> 10));
  out += char16_t(0xDC00 + (v & 0x3FF));
}

// A byte that is no part of a character, carried through an OS name as the
// lone low surrogate U+DC80-U+DCFF; valid UTF-8 never decodes to one.
constexpr char16_t EscapeBase = 0xDC00;
bool IsEscapedByte(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

// Writes the UTF-8 form of n units to out, or only counts its bytes when out
// is null; returns the byte count. bytes_of_escapes: lone U+DC80-U+DCFF units
// become the bytes they stand for.
int64_t EncodeUnits(const char16_t* units, int n, char* out, bool bytes_of_escapes) {
  int64_t size = 0;
  auto put = [&](uint32_t byte) {
    if (out) out[size] = char(byte);
    ++size;
  };
  for (int i = 0; i < n; ++i) {
    const uint32_t u = units[i];
    if (u < 0x80) {
      put(u);
      continue;
    }
    if (u < 0x800) {
      put(0xC0 | u >> 6);
      put(0x80 | (u & 0x3F));
      continue;
    }
    const uint32_t next = i + 1 < n ? units[i + 1] : 0;
    if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      const uint32_t cp = ((u - 0xD800) << 10 | (next - 0xDC00)) + 0x10000;
      put(0xF0 | cp >> 18);
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
      ++i;
      continue;
    }
    if (bytes_of_escapes && IsEscapedByte(char16_t(u))) {
      put(u - EscapeBase);
      continue;
    }
    // A lone surrogate of either kind keeps its unit and leaves the next one alone.
    put(0xE0 | u >> 12);
    put(0x80 | ((u >> 6) & 0x3F));
    put(0x80 | (u & 0x3F));
  }
  return size;
}

// Sized first, then written straight into the result: the log encodes every
// line it writes.
Str8 Encode(const Str& s, bool bytes_of_escapes) {
  Str8 result;
  const char16_t* units = s.text();
  const int n = s.length();
  int ascii = 0;
  while (ascii < n && units[ascii] < 0x80) ++ascii;
  const int64_t size = ascii == n ? n : EncodeUnits(units, n, nullptr, bytes_of_escapes);
  if (size == 0) return result;
  if (size > StrMaxCapacity - 1) Exit(u"Str size too big");
  char* out = StrAccess::resize(result, int(size));
  if (ascii == n) {
    for (int i = 0; i < n; ++i) out[i] = char(units[i]);
    return result;
  }
  EncodeUnits(units, n, out, bytes_of_escapes);
  return result;
}

}  // namespace

Str DecodeUTF8(const char* text, int64_t bytes) {
  Str result;
  if (!text || bytes <= 0) return result;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  for (int64_t i = 0; i < bytes && s[i];) {
    uint32_t v;
    int n = DecodeOne(s + i, bytes - i, v);
    if (!n) break;
    AddScalar(result, v);
    i += n;
  }
  return result;
}

Str DecodeUTF8(const char* text) {
  if (!text) return Str();
  return DecodeUTF8(text, int64_t(std::strlen(text)));
}

Str8 EncodeUTF8(const Str& s) { return Encode(s, false); }

int64_t EncodeUTF8Units(const char16_t* units, int n, char* out) { return EncodeUnits(units, n, out, false); }

// --- OS names ---

Str DecodeOSName(const char* name) {
  Str result;
  if (!name) return result;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(name);
  const int64_t bytes = int64_t(std::strlen(name));
  for (int64_t i = 0; i < bytes;) {
    uint32_t v;
    int n = DecodeOne(s + i, bytes - i, v);
    if (!n) {
      result += char16_t(EscapeBase + s[i]);
      ++i;
      continue;
    }
    AddScalar(result, v);
    i += n;
  }
  return result;
}

Str8 EncodeOSName(const Str& s) { return Encode(s, true); }

// --- Paths and units ---

Str UnixPath(const Str& s) { return Replace(s, u'\\', u'/'); }

Str8 PosixPathUTF8(const Str& s) { return EncodeOSName(UnixPath(s)); }

Str Replace(const Str& s, char16_t from, char16_t to) {
  Str result;
  const int n = s.length();
  if (!n) return result;
  const char16_t* src = s.data();
  int kept = n;
  if (!to)
    for (int i = 0; i < n; ++i) kept -= src[i] == from;
  char16_t* dst = StrAccess::resize(result, kept);
  for (int i = 0; i < n; ++i) {
    if (src[i] != from) {
      *dst++ = src[i];
      continue;
    }
    if (to) *dst++ = to;
  }
  return result;
}

Str CaseDown(const Str& s) {
  Str result;
  const int n = s.length();
  if (!n) return result;
  char16_t* dst = StrAccess::resize(result, n);
  for (int i = 0; i < n; ++i) dst[i] = CaseDown(s.data()[i]);
  return result;
}

Str StrSkipLeadingSpace(const Str& s) {
  int start = 0;
  while (start < s.length() && IsWhite(s[start])) ++start;
  return Slice(s, start, s.length() - start);
}

Str SkipStart(const Str& text, const Str& start) {
  const int n = start.length();
  if (n > text.length()) return text;
  for (int i = 0; i < n; ++i)
    if (CharOrder[text[i]] != CharOrder[start[i]]) return text;
  return Slice(text, n, text.length() - n);
}

Str SkipEnd(const Str& text, const Str& end) {
  const int n = end.length();
  const int from = text.length() - n;
  if (from < 0) return text;
  for (int i = 0; i < n; ++i)
    if (CharOrder[text[from + i]] != CharOrder[end[i]]) return text;
  return Slice(text, 0, from);
}

// --- Numbers and bytes ---

Str IntToStr(int64_t value, int digits, int separator) {
  char buffer[256];
  return Str(IntToText(value, buffer, digits, separator));
}

Str HexToStr(uint64_t value, int digits, int separator, bool prefix) {
  char buffer[256];
  return Str(HexToText(value, buffer, digits, separator, prefix));
}

Str RealToStr(double value, int precision, int separator) {
  char buffer[256];
  return Str(RealToText(buffer, precision, separator, value));
}

Str BytesToHex(const void* data, int size, bool prefix) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Str result;
  const int count = (size > 0 ? size * 2 : 0) + (prefix ? 2 : 0);
  if (!count) return result;
  char16_t* dst = StrAccess::resize(result, count);
  if (prefix) {
    *dst++ = u'0';
    *dst++ = u'x';
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (int i = 0; i < size; ++i) {
    const uint8_t b = bytes ? bytes[i] : 0;
    *dst++ = kHex[b >> 4];
    *dst++ = kHex[b & 0xF];
  }
  return result;
}

Str StrFromBytes(const void* data, int size) {
  Str result;
  if (!data || size <= 0) return result;
  const int units = int((int64_t(size) + 1) / 2);
  char16_t* dst = StrAccess::resize(result, units);
  dst[units - 1] = 0;  // the pad byte of an odd size
  std::memcpy(dst, data, size_t(size));
  return result;
}

bool StrToBytes(const Str& s, void* dest, int size) {
  if (s.length() != int((int64_t(size) + 1) / 2)) return false;
  if (size > 0) std::memcpy(dest, s.data(), size_t(size));
  return true;
}

// --- Predicates ---

bool HasUnicode(const Str& s) {
  for (int i = 0; i < s.length(); ++i)
    if (s.data()[i] >= 128) return true;
  return false;
}

bool HasWide(const Str& s) {
  for (int i = 0; i < s.length(); ++i)
    if (s.data()[i] > 255) return true;
  return false;
}

bool HasWide(const char16_t* text) {
  if (!text) return false;
  for (; *text; ++text)
    if (*text > 255) return true;
  return false;
}

}  // namespace OV
