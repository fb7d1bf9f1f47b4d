// UTF-8 helpers: decoding, encoding, iteration by code point, ASCII case and
// the repair of malformed input read from documents.
#pragma once

#include "rml/types.h"

namespace Rml {

namespace StringUtilities {

// The code point whose lead byte is at p (reading no further than p_end). An
// invalid lead byte, a truncated sequence, a bad continuation byte, an overlong
// form, a surrogate or a value above U+10FFFF gives Character::Null.
Character ToCharacter(const char* p, const char* p_end);
String ToUTF8(Character character);
String ToUTF8(const Character* characters, int count);
// ASCII letters only; other bytes, UTF-8 sequences included, stay as they are.
String ToLower(StringView text);
String ToUpper(StringView text);
// Number of code points (lead bytes).
size_t LengthUTF8(StringView text);
// The text with every malformed sequence replaced by U+FFFD; *repaired tells
// whether anything was replaced.
String RepairUTF8(StringView text, bool* repaired = nullptr);
StringView StripWhitespace(StringView text);
bool IsWhitespace(char c);
// Pieces between separators, each trimmed; empty pieces are dropped.
StringList ExpandString(StringView text, char separator);

}  // namespace StringUtilities

// Walks the code points of a UTF-8 range forwards and backwards.
class StringIteratorU8 {
public:
  explicit StringIteratorU8(const String& text);
  StringIteratorU8(const char* begin, const char* position, const char* end);

  StringIteratorU8& operator++();
  StringIteratorU8& operator--();
  Character operator*() const;
  // False once the iterator has left the range at either end.
  explicit operator bool() const { return pos_ >= 0 && pos_ < end_ - begin_; }
  // Byte offset of the current code point from the start of the range.
  size_t offset() const { return size_t(pos_); }
  const char* get() const { return begin_ + pos_; }
  const char* end() const { return end_; }

private:
  const char* begin_;
  const char* end_;
  ptrdiff_t pos_;  // -1 before the first code point
};

}  // namespace Rml
