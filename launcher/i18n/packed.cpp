/*
 * Turns one line of text into a message by cutting it at control bytes. DecodePacked starts
 * DecodeAt at depth 1, which splits the line into a key and fields and hands each field's type
 * letter and value to DecodeValue. A nested message goes back through DecodeAt one level deeper.
 * Its own separators arrive escaped, so the outer split cannot cut inside it and unescaping must
 * come after that split. The first bad field ends the whole decode with false.
 */
#include "launcher/i18n/packed.h"

#include <charconv>
#include <climits>
#include <vector>

namespace ivn::i18n {
namespace {

constexpr char Start = 0x01, FieldSep = 0x1F, NameSep = 0x1E, PartSep = 0x1D, Escape = 0x1B;

bool DecodeAt(std::string_view text, Message& message, int depth);

// Leading optional sign and digits; no digits give 0; saturates at the int64 range.
int64_t LeadingInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // The negative limit is one larger because the int64 range reaches -2^63.
  uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t digit = uint64_t(text[i] - '0');
    // The test runs before multiplying, so value never wraps. With 922337203685477580 read and
    // digit 8 next, (limit - 8) / 10 is 922337203685477579, so value becomes the limit and stays
    // there for further digits.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  // Negating in unsigned arithmetic lets 2^63 become INT64_MIN without signed overflow.
  return negative ? int64_t(0 - value) : int64_t(value);
}

// Gives at least one part: empty text yields one empty view, and a trailing separator yields an
// empty last part. The views point into the caller's text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t cut = text.find(separator);
    parts.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return parts;
    text.remove_prefix(cut + 1);
  }
}

bool Unescape(std::string_view value, std::string& out) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != Escape) {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return false;
    switch (value[i]) {
      case 'A': out += Start; break;
      case '[': out += Escape; break;
      case ']': out += PartSep; break;
      case '^': out += NameSep; break;
      case '_': out += FieldSep; break;
      default: return false;
    }
  }
  return true;
}

bool DecodeValue(char letter, std::string_view value, Arg& arg, int depth) {
  switch (letter) {
    case 's': arg.kind = ArgText; arg.text = value; return true;
    case 'k': arg.kind = ArgKey; arg.text = value; return true;
    case 'i': arg.kind = ArgInteger; arg.integer = LeadingInteger(value); return true;
    case 't': arg.kind = ArgDuration; arg.integer = LeadingInteger(value); return true;
    case 'f': {
      arg.kind = ArgDecimal;
      size_t colon = value.find(':');
      if (colon == std::string_view::npos) return false;
      // For "2:3.5" decimals is 2 and the number 3.5. Only the error code of from_chars is tested,
      // so characters after the number are ignored.
      int64_t decimals = LeadingInteger(value.substr(0, colon));
      arg.decimals = int32_t(decimals < INT32_MIN ? INT32_MIN : decimals > INT32_MAX ? INT32_MAX : decimals);
      std::string_view number = value.substr(colon + 1);
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), arg.decimal);
      return ec == std::errc();
    }
    case 'n': {
      arg.kind = ArgItem;
      std::vector<std::string_view> parts = Split(value, PartSep);
      if (parts.size() < 2 || parts.size() > 5 || parts[0].empty() || parts[1].empty()) return false;
      // The order of this array is the order of the parts on the line; absent trailing parts leave
      // their strings empty.
      std::string* fields[] = {&arg.item.category, &arg.item.id, &arg.item.prefix, &arg.item.suffix, &arg.item.fallback};
      for (size_t i = 0; i < parts.size(); ++i) fields[i]->assign(parts[i]);
      return true;
    }
    case 'm': {
      arg.kind = ArgPacked;
      if (!Unescape(value, arg.text)) return false;
      // Decoded only to prove that the nested text is well formed; the argument keeps the
      // unescaped text, not this result.
      Message nested;
      return DecodeAt(arg.text, nested, depth + 1);
    }
    default: return false;
  }
}

bool DecodeAt(std::string_view text, Message& message, int depth) {
  message = Message();
  // The outermost message has depth 1, so 16 levels decode and a 17th fails.
  if (depth > PackedMaxDepth || text.empty() || text[0] != Start) return false;
  std::vector<std::string_view> pieces = Split(text.substr(1), FieldSep);
  if (pieces[0].empty()) return false;
  message.keyText = pieces[0];
  for (size_t i = 1; i < pieces.size(); ++i) {
    std::string_view field = pieces[i];
    size_t sep = field.find(NameSep);
    // The letter takes index 0, so a separator at index 1 would mean an empty name.
    if (field.size() < 2 || sep == std::string_view::npos || sep < 2) return false;
    Arg arg;
    arg.name = field.substr(1, sep - 1);
    if (!DecodeValue(field[0], field.substr(sep + 1), arg, depth)) return false;
    message.args.push_back(std::move(arg));
  }
  return true;
}

}  // namespace

bool DecodePacked(std::string_view text, Message& message) { return DecodeAt(text, message, 1); }

}  // namespace ivn::i18n
