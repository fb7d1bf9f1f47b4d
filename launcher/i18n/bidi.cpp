// Lenient decoding and the code point classes, then the isolates: around an
// argument, and around the left-to-right runs of a right-to-left text.
#include "launcher/i18n/bidi.h"

namespace ivn::i18n {

// --- Decoding and classes ---
namespace {

constexpr char32_t LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069;
constexpr const char* LriText = "\xE2\x81\xA6";
constexpr const char* RliText = "\xE2\x81\xA7";
constexpr const char* FsiText = "\xE2\x81\xA8";
constexpr const char* PdiText = "\xE2\x81\xA9";

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// One code point at i, moving i past it. A byte that starts no complete
// sequence is the code point of its own value, and the scan moves on by one:
// nothing is read past the end.
char32_t DecodeLenient(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t need = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF7 ? 3 : 0;
  if (need == 0 || text.size() - i <= need) {
    ++i;
    return lead;
  }
  char32_t value = need == 1 ? lead & 0x1F : need == 2 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k <= need; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (!IsContinuation(c)) {
      ++i;
      return lead;
    }
    value = (value << 6) | (c & 0x3F);
  }
  i += need + 1;
  return value;
}

struct Range {
  char32_t first, last;
};

bool InRanges(char32_t c, const Range* begin, const Range* end) {
  for (const Range* r = begin; r != end; ++r) {
    if (c >= r->first && c <= r->last) return true;
  }
  return false;
}

constexpr Range RtlRanges[] = {{0x0590, 0x08FF}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFE}, {0x10800, 0x10FFF},
                               {0x1E800, 0x1EFFF}, {0x200F, 0x200F}, {0x202B, 0x202B}, {0x202E, 0x202E},
                               {0x2067, 0x2067}};

// The strong characters of the Hebrew, Arabic, Syriac and Thaana block.
constexpr Range StrongInRtlBlock[] = {{0x05BE, 0x05BE}, {0x05D0, 0x05F2}, {0x061B, 0x061B}, {0x061D, 0x064A},
                                      {0x066E, 0x066F}, {0x0671, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6},
                                      {0x06EE, 0x06EF}, {0x06FA, 0x06FF}, {0x0700, 0x08C9}};

// From U+00C0 up, what is neither strong nor a letter.
constexpr Range NeutralAbove[] = {{0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x2000, 0x2BFF}, {0x3000, 0x303F},
                                  {0xFF01, 0xFF20}};

bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <size_t N>
bool In(char32_t c, const Range (&ranges)[N]) {
  return InRanges(c, ranges, ranges + N);
}

bool IsLetter(char32_t c) {
  if (IsAsciiLetter(c)) return true;
  if (c < 0xC0 || c == 0x061C || (c >= 0x0660 && c <= 0x0669)) return false;
  return !In(c, NeutralAbove);
}

}  // namespace

bool IsStrong(char32_t c) {
  if (c == 0x200E || c == 0x200F || c == 0x061C) return true;
  if (c >= 0x0590 && c <= 0x08FF) return In(c, StrongInRtlBlock);
  if (IsAsciiLetter(c)) return true;
  return c >= 0xC0 && !In(c, NeutralAbove);
}

bool HasRtl(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // U+0590, the first right-to-left code point, starts with the byte D6.
    if (static_cast<unsigned char>(text[i]) < 0xD6) {
      ++i;
      continue;
    }
    if (In(DecodeLenient(text, i), RtlRanges)) return true;
  }
  return false;
}

bool HasStrong(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (IsStrong(DecodeLenient(text, i))) return true;
  }
  return false;
}

bool HasLetters(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (IsLetter(DecodeLenient(text, i))) return true;
  }
  return false;
}

// --- Isolating arguments ---

std::string IsolateFirstStrong(const std::string& text) {
  if (text.empty()) return text;
  return FsiText + text + PdiText;
}

std::string IsolateArg(const std::string& text, bool rtl) {
  if (!rtl || text.empty()) return IsolateFirstStrong(text);
  int depth = 0;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = DecodeLenient(text, i);
    if (c == LRI || c == RLI || c == FSI) {
      ++depth;
      continue;
    }
    if (c == PDI) {
      if (depth > 0) --depth;
      continue;
    }
    if (depth == 0 && IsStrong(c)) return IsolateFirstStrong(text);
  }
  return RliText + text + PdiText;
}

// --- Left-to-right runs of right-to-left texts ---
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPrintable(char c) { return c >= '!' && c <= '~'; }
bool IsAsciiLetterByte(char c) { return IsAsciiLetter(static_cast<unsigned char>(c)); }

bool AtWordStart(std::string_view text, size_t i) {
  if (i == 0) return true;
  const char before = text[i - 1];
  return before == ' ' || before == '"' || before == '(' || before == '>';
}

constexpr std::string_view MinusSign = "\xE2\x88\x92";

// Length of a signed number at i ("-5", "+1,000.50", "−3%"), 0 when none.
size_t NumberRunLength(std::string_view text, size_t i) {
  size_t sign = text[i] == '+' || text[i] == '-' ? 1 : text.substr(i, 3) == MinusSign ? 3 : 0;
  size_t j = i + sign;
  if (!sign || j >= text.size() || !IsDigit(text[j])) return 0;
  while (j < text.size()) {
    if (IsDigit(text[j])) {
      ++j;
      continue;
    }
    if ((text[j] == '.' || text[j] == ',') && j + 1 < text.size() && IsDigit(text[j + 1])) {
      j += 2;
      continue;
    }
    break;
  }
  if (j < text.size() && text[j] == '%') ++j;
  return j - i;
}

bool IsTrailingPunctuation(char c) {
  switch (c) {
    case '.': case ',': case ';': case ':': case '!': case '?': case ')': case '<': case '(': case '[': case ' ':
    case '\0':
      return true;
    default:
      return false;
  }
}

// Length of the markup tag at i ("<a href=\"/news\">", "</a>", "<img src='x'/>"),
// 0 when none starts there: '<' and a letter, '/' or '!', up to the first '>'
// outside quoted attribute values. A '<' without its '>' is text.
size_t TagLength(std::string_view text, size_t i) {
  if (text[i] != '<' || i + 1 >= text.size()) return 0;
  const char first = text[i + 1];
  if (!IsAsciiLetterByte(first) && first != '/' && first != '!') return 0;
  char quote = 0;
  for (size_t j = i + 1; j < text.size(); ++j) {
    const char c = text[j];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '>') return j + 1 - i;
  }
  return 0;
}

// Length of a slash command at i ("/who is there", "/invite &lt;name&gt;"),
// 0 when none: printable bytes and single spaces between them, up to a brace
// or "</", with trailing punctuation left outside.
size_t CommandRunLength(std::string_view text, size_t i) {
  if (text[i] != '/' || i + 1 >= text.size() || !(text[i + 1] == '#' || IsAsciiLetterByte(text[i + 1]))) return 0;
  size_t end = i + 1;  // after the last byte taken that was not a space
  size_t floor = i + 1;  // trimming never goes below the '/' or the last escaped tag
  for (size_t j = i; j < text.size();) {
    const char c = text[j];
    if (c == '{' || (c == '<' && j + 1 < text.size() && text[j + 1] == '/') || TagLength(text, j)) break;
    if (c == '&') {
      const size_t tag = EscapedTagLength(text, j);
      if (!tag) break;
      j += tag;
      end = floor = j;
      continue;
    }
    if (IsPrintable(c)) {
      end = ++j;
      continue;
    }
    if (c != ' ' || j + 1 >= text.size()) break;
    const char next = text[j + 1];
    if (!IsPrintable(next) || next == '{' || (next == '&' && !EscapedTagLength(text, j + 1))) break;
    ++j;
  }
  while (end > floor && IsTrailingPunctuation(text[end - 1])) --end;
  return end - i;
}

}  // namespace

std::string IsolateLtrRuns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Markup is copied whole: an isolate inside a tag would change its name or
    // its attribute values (a link's address, a picture's source).
    if (const size_t tag = TagLength(text, i)) {
      out.append(text, i, tag);
      i += tag;
      continue;
    }
    if (AtWordStart(text, i)) {
      size_t run = NumberRunLength(text, i);
      if (!run) run = CommandRunLength(text, i);
      if (run) {
        out += LriText;
        out.append(text, i, run);
        out += PdiText;
        i += run;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

size_t EscapedTagLength(std::string_view text, size_t position) {
  if (position >= text.size() || text.substr(position, 4) != "&lt;") return 0;
  size_t j = position + 4;
  while (j < text.size() && (IsAsciiLetterByte(text[j]) || IsDigit(text[j]) || text[j] == '#' || text[j] == '_')) ++j;
  if (j == position + 4 || text.substr(j, 4) != "&gt;") return 0;
  return j + 4 - position;
}

}  // namespace ivn::i18n
