/*
 * Decodes, encodes, repairs and walks UTF-8 text, and offers a few ASCII helpers for case,
 * trimming and splitting. Decoding rests on DecodeAt, which checks one sequence and gives its
 * length: ToCharacter turns a failure into Character::Null, while RepairUTF8 puts U+FFFD in its
 * place. The iterator moves by looking for lead bytes and decodes when it is dereferenced, so
 * moving over malformed bytes works but reading them gives Null. No state is shared between calls.
 */
#include "rml/string_utilities.h"

namespace Rml {
namespace {

// Continuation bytes have 10 as their top two bits.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of a valid sequence at p, or 0 when it is malformed; *out gets its value.
int DecodeAt(const char* p, const char* end, char32_t* out) {
  // Unsigned, because plain char may be signed and the range tests below need values from 0 to
  // 255.
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const ptrdiff_t avail = end - p;
  if (avail <= 0) return 0;
  unsigned char c = s[0];
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  int length;
  char32_t value, minimum;
  if ((c & 0xE0) == 0xC0) {
    // The lead byte gives the length and the top bits; minimum is the smallest value that needs
    // this length. For C3 A9 the value starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
    length = 2, value = c & 0x1F, minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, value = c & 0x0F, minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, value = c & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop so that a sequence cut off by the end is never read past it.
  if (avail < length) return 0;
  for (int i = 1; i < length; ++i) {
    if (!IsContinuation(s[i])) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  // A value below minimum is an overlong form: C0 80 decodes to 0, which is under 0x80, and is
  // refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *out = value;
  return length;
}

}  // namespace

namespace StringUtilities {

Character ToCharacter(const char* p, const char* p_end) {
  char32_t value = 0;
  return DecodeAt(p, p_end, &value) ? Character(value) : Character::Null;
}

String ToUTF8(Character character) {
  char32_t c = char32_t(character);
  String out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC, for example, splits into 2, 2 and 0x2C and gives the bytes E2 82 AC.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else if (c <= 0x10FFFF) {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    return ToUTF8(Character::Replacement);
  }
  return out;
}

String ToUTF8(const Character* characters, int count) {
  String out;
  for (int i = 0; i < count; ++i) out += ToUTF8(characters[i]);
  return out;
}

String ToLower(StringView text) {
  String out(text);
  // Changes bytes in place, so the length and all offsets stay the same.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

String ToUpper(StringView text) {
  String out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

size_t LengthUTF8(StringView text) {
  size_t n = 0;
  for (char c : text)
    if (!IsContinuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

String RepairUTF8(StringView text, bool* repaired) {
  String out;
  out.reserve(text.size());
  bool changed = false;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    char32_t value;
    int length = DecodeAt(p, end, &value);
    if (length > 0) {
      out.append(p, size_t(length));
      p += length;
      continue;
    }
    // One replacement per malformed lead byte and the continuation bytes after it.
    changed = true;
    // U+FFFD in UTF-8. The step after it always passes at least one byte, so the loop ends; E2 82
    // followed by 'A' gives one U+FFFD and then 'A'.
    out += "\xEF\xBF\xBD";
    ++p;
    while (p < end && IsContinuation(static_cast<unsigned char>(*p))) ++p;
  }
  if (repaired) *repaired = changed;
  return out;
}

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the caller's text and is valid only as long as that text is.
StringView StripWhitespace(StringView text) {
  while (!text.empty() && IsWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

StringList ExpandString(StringView text, char separator) {
  StringList out;
  size_t start = 0;
  // For "a, ,b" split at ',' the pieces are "a", a blank that is dropped, and "b"; start then
  // becomes 6, past the size of 5, and the loop ends.
  while (start <= text.size()) {
    size_t stop = text.find(separator, start);
    if (stop == StringView::npos) stop = text.size();
    StringView piece = StripWhitespace(text.substr(start, stop - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = stop + 1;
  }
  return out;
}

}  // namespace StringUtilities

// Keeps pointers into text, which must outlive the iterator and stay unchanged.
StringIteratorU8::StringIteratorU8(const String& text)
    : begin_(text.data()), end_(text.data() + text.size()), pos_(0) {}

StringIteratorU8::StringIteratorU8(const char* begin, const char* position, const char* end)
    : begin_(begin), end_(end), pos_(position - begin) {}

// Stops at the end and stays there. From -1 it goes back to the first code point.
StringIteratorU8& StringIteratorU8::operator++() {
  const ptrdiff_t size = end_ - begin_;
  if (pos_ >= size) return *this;
  ++pos_;
  while (pos_ < size && IsContinuation(static_cast<unsigned char>(begin_[pos_]))) ++pos_;
  return *this;
}

// From the end it steps back to the last lead byte, and from offset 0 to -1, where the iterator
// tests false.
StringIteratorU8& StringIteratorU8::operator--() {
  if (pos_ < 0) return *this;
  --pos_;
  while (pos_ > 0 && IsContinuation(static_cast<unsigned char>(begin_[pos_]))) --pos_;
  return *this;
}

// Null is also what a malformed sequence gives, so a loop should test the iterator itself to find
// the end.
Character StringIteratorU8::operator*() const {
  if (!*this) return Character::Null;
  return StringUtilities::ToCharacter(get(), end_);
}

}  // namespace Rml
