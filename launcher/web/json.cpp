// JSON reader.
//   --- Values ---   move, reset and the forgiving accessors
//   --- Parser ---   one pass over the bytes: values, strings, numbers
//   --- Entry ---    JsonParse and the fault line
#include "launcher/web/json.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ivn {

// --- Values ---

JsonValue::JsonValue(JsonValue&& other) noexcept
    : kind(other.kind),
      boolean(other.boolean),
      number(other.number),
      text(std::move(other.text)),
      elements(std::move(other.elements)),
      members(std::move(other.members)) {
  // Moving copies the scalar fields and may leave the strings and vectors in an unspecified state;
  // the reset makes the source a proper null.
  other.reset();
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  // Without this test a self-move would end in the reset below and wipe the value.
  if (this == &other) return *this;
  kind = other.kind;
  boolean = other.boolean;
  number = other.number;
  text = std::move(other.text);
  elements = std::move(other.elements);
  members = std::move(other.members);
  other.reset();
  return *this;
}

// Swapping with temporaries gives the memory back, where clear would keep the capacity. The old
// subtree is destroyed recursively, one level of calls per level of nesting.
void JsonValue::reset() {
  kind = Null;
  boolean = 0;
  number = 0;
  std::string().swap(text);
  std::vector<JsonValue>().swap(elements);
  std::vector<JsonMember>().swap(members);
}

const JsonValue& JsonNull() {
  // Built on first use and returned by reference, so lookups can be chained:
  // get("a").at(0).intOr(5) on a document without "a" passes through this null and ends at 5.
  static const JsonValue null;
  return null;
}

bool JsonValue::boolOr(bool def) const { return kind == Boolean ? boolean != 0 : def; }

double JsonValue::numberOr(double def) const { return kind == Number ? number : def; }

// Converts by dropping the fraction, so 2.9 gives 2 and -2.9 gives -2. The range test is written
// negated because a NaN fails every comparison and so takes the default too, as does the infinity
// that scale returns for 1e400.
int64_t JsonValue::intOr(int64_t def) const {
  // 9.2e18 stays below 2^63, so the truncating conversion is always defined.
  if (kind != Number || !(std::fabs(number) <= 9.2e18)) return def;
  return static_cast<int64_t>(number);
}

std::string JsonValue::stringOr(const std::string& def) const { return kind == String ? text : def; }

size_t JsonValue::size() const {
  if (kind == Object) return members.size();
  if (kind == Array) return elements.size();
  return 0;
}

// Object members are indexed in document order, and a repeated key takes up one index per
// occurrence.
const JsonValue& JsonValue::at(size_t i) const {
  if (kind == Array && i < elements.size()) return elements[i];
  if (kind == Object && i < members.size()) return members[i].value;
  return JsonNull();
}

const JsonValue& JsonValue::get(const char* key) const {
  if (kind != Object || key == nullptr) return JsonNull();
  const size_t len = std::strlen(key);
  // Duplicate keys are all stored by the parser; scanning from the back makes the last one win, so
  // {"a":1,"a":2} answers 2.
  for (size_t i = members.size(); i-- > 0;) {
    const std::string& k = members[i].key;
    if (k.size() == len && std::memcmp(k.data(), key, len) == 0) return members[i].value;
  }
  return JsonNull();
}

// The lead byte carries the length marker and the top bits, and each following byte carries six
// more bits. U+20AC takes three bytes: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
void appendUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// --- Parser ---

namespace {

// Exact doubles for 10^0 .. 10^22 (the largest power of ten a double holds exactly).
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The largest mantissa that still takes a digit is 10^18 - 1, which grows to at most 10^19 - 1 and
// fits in 64 bits. Up to 19 significant digits are therefore kept.
constexpr uint64_t kMantissaCap = 1000000000000000000ull;  // 10^18: room for one more digit
constexpr int64_t kExponentCap = 100000;                   // far past any finite double

// Shortest and longest byte ranges of a UTF-8 sequence's second byte, by lead byte.
struct Utf8Lead {
  uint8_t first, last;    // lead byte range
  int length;             // bytes in the sequence
  uint8_t secondLo, secondHi;
};
// The narrowed second-byte ranges reject overlong forms (E0, F0), encoded
// surrogates (ED) and code points above U+10FFFF (F4); C0, C1 and F5-FF are
// never lead bytes.
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything but a hex digit, which parseHex4 turns into a fault.
int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Recursive descent with a single cursor. The parse methods return false at the first fault and
// their callers pass that straight up, so the recorded position and message are those of that
// fault. Containers and numbers leave the cursor just past what they read; whatever follows is
// judged by the enclosing array, object or document.
class Parser {
 public:
  // Only a pointer and a length are kept, so the text must outlive the parser and stay unchanged.
  Parser(const std::string& text) : b_(reinterpret_cast<const uint8_t*>(text.data())), n_(text.size()) {}

  size_t faultAt() const { return faultAt_; }
  const char* faultMessage() const { return faultMessage_; }

  bool parseDocument(JsonValue& out) {
    // A UTF-8 byte order mark is skipped but still counts in reported offsets, because the cursor
    // starts at 3 and not at a shifted base.
    if (n_ >= 3 && b_[0] == 0xEF && b_[1] == 0xBB && b_[2] == 0xBF) pos_ = 3;
    skipWs();
    if (pos_ >= n_) return fail(pos_, "empty document");
    if (!parseValue(out)) return false;
    skipWs();
    if (pos_ < n_) return fail(pos_, "trailing characters after the JSON value");
    return true;
  }

 private:
  // Always false, so a caller can record the fault and leave in one return statement.
  bool fail(size_t at, const char* message) {
    faultAt_ = at;
    faultMessage_ = message;
    return false;
  }

  void skipWs() {
    while (pos_ < n_) {
      const uint8_t c = b_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool parseValue(JsonValue& v) {
    const size_t start = pos_;
    // Containers count as well as their contents: [1,2] uses three values. Object keys are not
    // counted.
    if (++values_ > kJsonMaxValues) return fail(start, "too many values in document");
    skipWs();
    if (pos_ >= n_) return fail(pos_, "unexpected end of input, expected a value");
    const uint8_t c = b_[pos_];
    if (c == '"') {
      // The kind is set before the content is known to be good; JsonParse resets the whole tree on
      // a fault, so a half-filled value never reaches its caller.
      v.kind = JsonValue::String;
      return parseString(v.text);
    }
    if (c == '-' || isDigit(c)) {
      v.kind = JsonValue::Number;
      return parseNumber(v.number);
    }
    if (c == '[') return parseArray(v);
    if (c == '{') return parseObject(v);
    if (c == 't') return parseLiteral("true", v, JsonValue::Boolean, 1);
    if (c == 'f') return parseLiteral("false", v, JsonValue::Boolean, 0);
    if (c == 'n') return parseLiteral("null", v, JsonValue::Null, 0);
    return fail(pos_, "unexpected character, expected a value");
  }

  bool parseLiteral(const char* word, JsonValue& v, int32_t kind, uint8_t boolean) {
    const size_t len = std::strlen(word);
    // The remaining length is tested first so that memcmp stays inside the text. What follows the
    // word is not looked at here: "truex" passes, and the x is then refused by the caller as a
    // stray character.
    if (n_ - pos_ < len || std::memcmp(b_ + pos_, word, len) != 0) return fail(pos_, "invalid literal");
    pos_ += len;
    v.kind = kind;
    v.boolean = boolean;
    return true;
  }

  bool parseArray(JsonValue& v) {
    // parseValue and the container parsers call each other, so this limit also bounds the call
    // stack. Depth is lowered only on the successful exits; after a fault the parser is finished
    // and the count no longer matters.
    if (depth_ >= kJsonMaxDepth) return fail(pos_, "nesting too deep");
    ++depth_;
    v.kind = JsonValue::Array;
    ++pos_;
    skipWs();
    // The empty array is handled before the loop, because the loop insists on a value. That is
    // also why [1,] is refused: after the comma, parseValue meets the bracket.
    if (pos_ < n_ && b_[pos_] == ']') {
      ++pos_;
      --depth_;
      return true;
    }
    for (;;) {
      v.elements.emplace_back();
      // The element is parsed in place. The reference stays valid during the recursion because
      // deeper calls grow only the vectors inside it, not this one.
      if (!parseValue(v.elements.back())) return false;
      skipWs();
      if (pos_ >= n_) return fail(pos_, "unexpected end of input in array");
      const uint8_t c = b_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c != ']') return fail(pos_, "expected ',' or ']' in array");
      ++pos_;
      --depth_;
      return true;
    }
  }

  bool parseObject(JsonValue& v) {
    if (depth_ >= kJsonMaxDepth) return fail(pos_, "nesting too deep");
    ++depth_;
    v.kind = JsonValue::Object;
    ++pos_;
    skipWs();
    if (pos_ < n_ && b_[pos_] == '}') {
      ++pos_;
      --depth_;
      return true;
    }
    for (;;) {
      skipWs();
      if (pos_ >= n_) return fail(pos_, "unexpected end of input in object");
      // After a comma this also refuses a trailing one: in {"a":1,} the closing brace stands where
      // a key must begin.
      if (b_[pos_] != '"') return fail(pos_, "expected a string key");
      v.members.emplace_back();
      // Stays valid while the value is parsed, since nested calls add to the member's own vectors
      // and not to this one.
      JsonMember& m = v.members.back();
      if (!parseString(m.key)) return false;
      skipWs();
      if (pos_ >= n_ || b_[pos_] != ':') return fail(pos_, "expected ':' after object key");
      ++pos_;
      if (!parseValue(m.value)) return false;
      skipWs();
      if (pos_ >= n_) return fail(pos_, "unexpected end of input in object");
      const uint8_t c = b_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c != '}') return fail(pos_, "expected ',' or '}' in object");
      ++pos_;
      --depth_;
      return true;
    }
  }

  // Reads four hex digits at the cursor into unit.
  bool parseHex4(uint32_t& unit) {
    // The cursor never passes the end, so the subtraction cannot wrap around.
    if (n_ - pos_ < 4) return fail(pos_, "truncated \\u escape");
    unit = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int h = hexValue(b_[pos_ + i]);
      if (h < 0) return fail(pos_, "invalid hex digit in \\u escape");
      // The cursor moves only after all four digits are good, so a bad digit is reported at the
      // start of the group.
      unit = unit * 16 + static_cast<uint32_t>(h);
    }
    pos_ += 4;
    return true;
  }

  // Cursor on the byte after "\u".
  bool parseUnicodeEscape(std::string& out) {
    uint32_t unit = 0;
    if (!parseHex4(unit)) return false;
    // A low surrogate is legal only as the second half of a pair, which is consumed further down;
    // met first, it has no partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(pos_, "lone low surrogate in \\u escape");
    if (unit < 0xD800 || unit > 0xDBFF) {
      appendUtf8(out, unit);
      return true;
    }
    if (n_ - pos_ < 2 || b_[pos_] != '\\' || b_[pos_ + 1] != 'u') return fail(pos_, "lone high surrogate in \\u escape");
    pos_ += 2;
    uint32_t low = 0;
    if (!parseHex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(pos_, "high surrogate not followed by a low surrogate");
    appendUtf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
    return true;
  }

  // Cursor on the backslash.
  bool parseEscape(std::string& out) {
    ++pos_;
    if (pos_ >= n_) return fail(pos_, "unterminated string");
    const uint8_t c = b_[pos_];
    static constexpr struct { uint8_t letter; char byte; } kSimple[] = {
        {'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
    };
    for (const auto& e : kSimple) {
      if (e.letter != c) continue;
      out.push_back(e.byte);
      ++pos_;
      return true;
    }
    // The u is tested after the table because it alone is followed by digits; any other letter is
    // a fault.
    if (c != 'u') return fail(pos_, "invalid escape sequence");
    ++pos_;
    return parseUnicodeEscape(out);
  }

  // Cursor on a byte of 0x80 or more.
  bool parseUtf8(std::string& out) {
    const uint8_t lead = b_[pos_];
    const Utf8Lead* rule = nullptr;
    for (const Utf8Lead& r : kUtf8Leads) {
      // The lead ranges do not overlap, so at most one rule matches and the order of the table
      // does not matter.
      if (lead >= r.first && lead <= r.last) rule = &r;
    }
    if (rule == nullptr) return fail(pos_, "invalid UTF-8 lead byte in string");
    const size_t len = static_cast<size_t>(rule->length);
    if (n_ - pos_ < len) return fail(pos_, "truncated UTF-8 sequence in string");
    const uint8_t second = b_[pos_ + 1];
    // Only the second byte has a range that depends on the lead; the remaining ones just need to
    // lie in 80-BF. E0 80 80 fails here, because E0 demands at least A0.
    if (second < rule->secondLo || second > rule->secondHi) return fail(pos_, "invalid UTF-8 continuation byte in string");
    for (size_t i = 2; i < len; ++i) {
      const uint8_t c = b_[pos_ + i];
      if (c < 0x80 || c > 0xBF) return fail(pos_, "invalid UTF-8 continuation byte in string");
    }
    // Copied only once the whole sequence has passed, so the output never ends in part of a
    // character.
    out.append(reinterpret_cast<const char*>(b_ + pos_), len);
    pos_ += len;
    return true;
  }

  // Cursor on the opening quote.
  bool parseString(std::string& out) {
    // Appends to out without clearing it, so callers must pass an empty string, as they do with a
    // freshly made value or key.
    ++pos_;
    while (pos_ < n_) {
      const uint8_t c = b_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw line breaks and tabs inside a string fall under this too; they must be written as
      // escapes.
      if (c < 0x20) return fail(pos_, "unescaped control character in string");
      if (c == '\\') {
        if (!parseEscape(out)) return false;
      } else if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
      } else if (!parseUtf8(out)) {
        return false;
      }
      // The limit applies to decoded bytes, for keys as well as values. Testing after each
      // character lets the string overshoot by at most one character's four bytes before it is
      // refused.
      if (out.size() > kJsonMaxStringBytes) return fail(pos_, "string too long");
    }
    return fail(pos_, "unterminated string");
  }

  // Cursor on '-' or a digit.
  bool parseNumber(double& out) {
    const bool negative = b_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= n_ || !isDigit(b_[pos_])) return fail(pos_, "invalid number");

    // The number is gathered as an integer and a power of ten: 12.5e3 becomes mantissa 125 with
    // exponent -1 + 3 = 2, and scale turns that into 12500.
    uint64_t mantissa = 0;
    int64_t exponent = 0;
    if (b_[pos_] == '0') {
      ++pos_;
      if (pos_ < n_ && isDigit(b_[pos_])) return fail(pos_, "leading zeros are not allowed");
    } else {
      for (; pos_ < n_ && isDigit(b_[pos_]); ++pos_) {
        if (mantissa < kMantissaCap) {
          mantissa = mantissa * 10 + (b_[pos_] - '0');
        } else {
          // Integer digits that no longer fit are dropped, but each still multiplies the value by
          // ten.
          ++exponent;
        }
      }
    }
    if (pos_ < n_ && b_[pos_] == '.') {
      ++pos_;
      if (pos_ >= n_ || !isDigit(b_[pos_])) return fail(pos_, "expected a digit after the decimal point");
      for (; pos_ < n_ && isDigit(b_[pos_]); ++pos_) {
        // Fraction digits past the cap are dropped without touching the exponent, since they add
        // only precision.
        if (mantissa >= kMantissaCap) continue;
        mantissa = mantissa * 10 + (b_[pos_] - '0');
        --exponent;
      }
    }
    if (pos_ < n_ && (b_[pos_] == 'e' || b_[pos_] == 'E')) {
      ++pos_;
      bool expNegative = false;
      if (pos_ < n_ && (b_[pos_] == '+' || b_[pos_] == '-')) {
        expNegative = b_[pos_] == '-';
        ++pos_;
      }
      if (pos_ >= n_ || !isDigit(b_[pos_])) return fail(pos_, "expected a digit in the exponent");
      int64_t e = 0;
      for (; pos_ < n_ && isDigit(b_[pos_]); ++pos_) {
        // Stops growing below one million, so an endless exponent cannot overflow; the remaining
        // digits are still consumed.
        if (e < kExponentCap) e = e * 10 + (b_[pos_] - '0');
      }
      exponent += expNegative ? -e : e;
    }
    const double magnitude = scale(mantissa, exponent);
    // The sign is applied last, so -0 yields a negative zero.
    out = negative ? -magnitude : magnitude;
    return true;
  }

  // Up to 22 places are done with a single exact power, so 1.5 is 15 / 10 with one rounding;
  // longer distances go in steps of 22 first.
  static double scale(uint64_t mantissa, int64_t e) {
    if (mantissa == 0) return 0;
    int64_t digits = 0;
    for (uint64_t m = mantissa; m != 0; m /= 10) ++digits;
    // digits + e places the leading digit: the value is at least 10^(digits + e - 1). Above 309
    // that exceeds the largest double, and below -325 it is too small for the smallest one. These
    // exits also keep the loops below short.
    if (digits + e > 309) return HUGE_VAL;
    if (digits + e < -325) return 0;
    double v = static_cast<double>(mantissa);
    if (e > 0) {
      for (; e > 22; e -= 22) v *= 1e22;
      return v * kPow10[e];
    }
    for (; -e > 22; e += 22) v *= 1e-22;
    // Reached with e between -22 and 0. Dividing by an exact power is preferred to multiplying by
    // a negative one, which a double cannot hold exactly.
    return v / kPow10[-e];
  }

  const uint8_t* b_;
  size_t n_;
  // Never greater than n_; the remaining-length checks rely on it.
  size_t pos_ = 0;
  int depth_ = 0;
  size_t values_ = 0;
  size_t faultAt_ = 0;
  const char* faultMessage_ = "";
};

// The fault line, "offset %zu (line %zu, col %zu): " and the message; line and
// column come from a rescan, only done when a fault is reported.
std::string faultLine(const std::string& text, size_t at, const char* message) {
  size_t line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++line;
    lineStart = i + 1;
  }
  char prefix[96];
  std::snprintf(prefix, sizeof prefix, "offset %zu (line %zu, col %zu): ", at, line, at - lineStart + 1);
  return std::string(prefix) + message;
}

}  // namespace

// --- Entry ---

bool JsonParse(const std::string& text, JsonValue& out, std::string* error) {
  // Done before anything is read, so text must not be a string held inside out.
  out.reset();
  if (error != nullptr) error->clear();
  // Refused before the parser runs, so this message has no offset or line.
  if (text.size() > kJsonMaxDocumentBytes) {
    if (error != nullptr) {
      char line[96];
      std::snprintf(line, sizeof line, "document too large (%zu bytes, limit %zu)", text.size(), kJsonMaxDocumentBytes);
      *error = line;
    }
    return false;
  }
  Parser parser(text);
  if (parser.parseDocument(out)) return true;
  // Throws away whatever was built before the fault.
  out.reset();
  if (error != nullptr) *error = faultLine(text, parser.faultAt(), parser.faultMessage());
  return false;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace ivn
