// Formatting: messages and placeholders, then the value kinds (integers,
// decimals, durations, dates).
#include "launcher/i18n/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "launcher/i18n/bidi.h"
#include "launcher/i18n/chat.h"
#include "launcher/i18n/item_name.h"
#include "launcher/i18n/lookup.h"
#include "launcher/i18n/packed.h"
#include "launcher/i18n/pseudo.h"

namespace ivn::i18n {

// --- Messages ---
namespace {

// Packed arguments can come from servers: how deeply they nest in formatting
// is bounded like their decoding (depth counts the packed levels around a message).
std::string FormatMessageAt(Formatter& formatter, const Message& message, int depth);
// Declared ahead because formatting is mutually recursive: a message substitutes its arguments,
// and an argument can itself be a message.
std::string SubstituteAt(Formatter& formatter, const std::string& pattern, const Message& message, int depth);

std::string Bracketed(const std::string& key) {
  std::string text = "[";
  text += key;
  text += "]";
  return text;
}

std::string FormatArgAt(Formatter& formatter, const Arg& arg, int depth) {
  switch (arg.kind) {
    case ArgText: return arg.text;
    case ArgInteger: return FormatInteger(formatter, arg.integer);
    case ArgDecimal: return FormatDecimal(formatter, arg.decimals, arg.decimal);
    // This inner message has no arguments, so it cannot nest further and needs no deeper level.
    // Placeholders in its text stay as written.
    case ArgKey: return FormatMessageAt(formatter, Message(arg.text), depth);
    case ArgDuration: return FormatDuration(formatter, arg.integer);
    case ArgItem: return ItemName(formatter, arg.item);
    case ArgPacked: {
      Message inner;
      // Too deep a level and undecodable data both give empty text. The depth test comes first, so
      // nothing is decoded beyond the limit.
      if (depth >= PackedMaxDepth || !DecodePacked(arg.text, inner)) return std::string();
      return FormatMessageAt(formatter, inner, depth + 1);
    }
    default: return std::string();
  }
}

std::string FormatMessageAt(Formatter& formatter, const Message& message, int depth) {
  const std::string* chosen = SelectText(formatter, message);
  if (!chosen) {
    ReportMissing(formatter, message.keyText);
    return Bracketed(message.keyText);
  }
  // Both steps work on the pattern before any value is inserted, so names and numbers are not
  // altered by them here. SubstituteAt isolates the values itself.
  std::string text = formatter.current.pseudo ? PseudoLocalise(formatter, *chosen) : *chosen;
  if (HasRtl(text)) text = IsolateLtrRuns(text);
  return SubstituteAt(formatter, text, message, depth);
}

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of "{name}" at position, 0 when none.
size_t PlaceholderLength(const std::string& text, size_t position) {
  if (text[position] != '{') return 0;
  size_t end = position + 1;
  while (end < text.size() && IsNameByte(text[end])) ++end;
  // An empty name, a foreign byte or a missing closing brace means no placeholder, so "{}" and "{a
  // b}" stay literal. For "{count}" at 0, end is 6 and the length 7.
  if (end == position + 1 || end >= text.size() || text[end] != '}') return 0;
  return end - position + 1;
}

const Arg* FindArg(const Message& message, std::string_view name) {
  for (const Arg& arg : message.args) {
    if (arg.name == name) return &arg;
  }
  return nullptr;
}

bool IsSigned(const std::string& value) {
  // The last alternative is the UTF-8 form of U+2212, the typographic minus sign.
  return !value.empty() && (value[0] == '+' || value[0] == '-' || value.rfind("\xE2\x88\x92", 0) == 0);
}

// The pattern without command tokens and placeholder-shaped runs.
std::string OwnText(const std::string& pattern) {
  std::string own;
  for (size_t i = 0; i < pattern.size();) {
    size_t skip = FindCommandToken(pattern, i);
    if (!skip) skip = PlaceholderLength(pattern, i);
    if (skip) {
      i += skip;
      continue;
    }
    own += pattern[i++];
  }
  return own;
}

// One pass from left to right over the pattern. Values go straight to the output and are not
// scanned again, so braces inside a player's name or another argument do not expand.
std::string SubstituteAt(Formatter& formatter, const std::string& pattern, const Message& message, int depth) {
  const bool rtlPattern = HasRtl(pattern);
  bool substituted = false;
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (size_t token = FindCommandToken(pattern, i)) {
      // The prefix takes five bytes and the closing brace one, hence the 6: "{cmd:/give}" is 11
      // long and leaves the 5 bytes of "/give".
      std::string line = LocaliseChatLine(formatter, pattern.substr(i + 5, token - 6));
      out += rtlPattern || HasRtl(line) ? IsolateFirstStrong(line) : line;
      substituted = true;
      i += token;
      continue;
    }
    size_t length = PlaceholderLength(pattern, i);
    const Arg* arg = length ? FindArg(message, std::string_view(pattern).substr(i + 1, length - 2)) : nullptr;
    // With no matching argument only this byte is copied and the scan goes on behind it, so an
    // unfilled placeholder appears in full.
    if (!arg) {
      out += pattern[i++];
      continue;
    }
    std::string value = FormatArgAt(formatter, *arg, depth);
    bool letters = HasLetters(value);
    bool sign = IsSigned(value);
    // Isolation is needed only where right-to-left text is involved. Bare digits go in unwrapped,
    // but a signed number is wrapped because bidi reordering could move the sign to the other side
    // of its digits.
    if ((rtlPattern || HasRtl(value)) && (letters || sign))
      out += sign ? IsolateFirstStrong(value) : IsolateArg(value, formatter.current.rtl);
    else
      out += value;
    substituted |= letters;
    i += length;
  }
  // A pattern such as "{name}: {count}" has no direction of its own, so a Latin name could turn
  // the whole line left-to-right. The leading right-to-left mark (U+200F) prevents that. Purely
  // numeric values do not set the flag.
  if (formatter.current.rtl && substituted && !HasStrong(OwnText(pattern))) out.insert(0, "\xE2\x80\x8F");
  return out;
}

}  // namespace

std::string FormatMessage(Formatter& formatter, const Message& message) {
  return FormatMessageAt(formatter, message, 0);
}

std::string Translate(Formatter& formatter, const std::string& key) { return FormatMessage(formatter, Message(key)); }

std::string SubstituteArgs(Formatter& formatter, const std::string& pattern, const Message& message) {
  return SubstituteAt(formatter, pattern, message, 0);
}

std::string FormatArg(Formatter& formatter, const Arg& arg) { return FormatArgAt(formatter, arg, 0); }

// The position must not exceed the text's size, as compare throws beyond it. Another opening brace
// before the closing one rejects the token; "{cmd:}" is accepted with length 6 and an empty line.
size_t FindCommandToken(const std::string& text, size_t position) {
  if (text.compare(position, 5, "{cmd:") != 0 || text.size() - position <= 5) return 0;
  for (size_t i = position + 5; i < text.size(); ++i) {
    if (text[i] == '}') return i - position + 1;
    if (text[i] == '{') return 0;
  }
  return 0;
}

// --- Numbers ---
namespace {

// Groups a run of decimal digits as the current language writes integers.
std::string GroupDigits(const Language& language, const std::string& digits) {
  const size_t length = digits.size();
  // The shortest number that gets separators: a group_min of 1 groups from four digits, 2 leaves
  // "1234" alone and starts at five. Values below 1 count as 1, here and in the next line, where
  // zero would break the modulo.
  const size_t minimum = size_t(std::max(language.group_min, 1)) + 3;
  const size_t secondary = size_t(std::max(language.group_secondary, 1));
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    size_t left = length - i;
    // A separator stands before the last three digits, then before every further secondary digits
    // to the left. With secondary 2 and a comma, "1234567" has them where 5 and 3 digits are left:
    // "12,34,567".
    if (length >= minimum && i > 0 && left >= 3 && (left - 3) % secondary == 0) out += language.group;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string FormatInteger(const Formatter& formatter, int64_t value) {
  // Negating as unsigned keeps the smallest int64_t from overflowing; its magnitude does not fit
  // the signed type.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  std::string grouped = GroupDigits(formatter.current, std::to_string(magnitude));
  return value < 0 ? "-" + grouped : grouped;
}

std::string FormatDecimal(const Formatter& formatter, int32_t decimals, double value) {
  if (!std::isfinite(value)) return "-";
  int precision = decimals < 0 ? 0 : decimals > 9 ? 9 : decimals;
  // Fixed notation of a finite double is at most 309 integer digits, a point and 9 decimals.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
  std::string fixed = buffer;
  bool negative = !fixed.empty() && fixed[0] == '-';
  if (negative) fixed.erase(0, 1);
  size_t point = fixed.find('.');
  std::string whole = fixed.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1);
  std::string out = GroupDigits(formatter.current, whole);
  // The sign returns only if a nonzero digit survived rounding: -0.004 with two decimals shows as
  // zero without a minus, -0.5 with one decimal keeps it.
  if (negative && (whole + fraction).find_first_not_of('0') != std::string::npos) out.insert(0, "-");
  if (precision > 0) out += formatter.current.decimal + fraction;
  return out;
}

// --- Durations ---
namespace {

struct DurationUnit {
  const char* name;
  int64_t seconds;
};
// Must run from largest to smallest, since FormatDuration passes each remainder on to the next
// unit.
constexpr DurationUnit DurationUnits[] = {{"days", 86400}, {"hours", 3600}, {"minutes", 60}, {"seconds", 1}};

}  // namespace

// Shows the largest nonzero unit and the one right below it, cut off and not rounded. 90000 gives
// 1 day and 1 hour; 86460 gives just 1 day, because its hours are zero and the minute is dropped.
// Negative input counts as 0.
std::string FormatDuration(Formatter& formatter, int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t amounts[4];
  int64_t rest = seconds;
  for (int u = 0; u < 4; ++u) {
    amounts[u] = rest / DurationUnits[u].seconds;
    rest %= DurationUnits[u].seconds;
  }
  // Stops at the last index, so a duration of 0 is still written, as zero seconds.
  int first = 0;
  while (first < 3 && amounts[first] == 0) ++first;
  auto unitText = [&](int u) {
    return FormatMessage(formatter, Message(std::string("time.long.") + DurationUnits[u].name).integer("count", amounts[u]));
  };
  std::string one = unitText(first);
  if (first == 3 || amounts[first + 1] == 0) return one;
  return FormatMessage(formatter, Message("time.join").text("first", one).text("second", unitText(first + 1)));
}

// --- Dates ---
namespace {

std::string Padded(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

std::string FormatDateTime(Formatter& formatter, const DateParts& date, const std::string& patternKey) {
  // Only the name lookup falls back to month 1; the numeric fields show the value as given.
  const std::string month = std::to_string(date.month >= 1 && date.month <= 12 ? date.month : 1);
  // The second modulo brings negative values into range: -1 becomes 6, and 7 becomes 0.
  const std::string weekday = std::to_string(((date.weekday % 7) + 7) % 7);
  // All names are translated up front, whether or not the pattern uses them, so a missing month or
  // weekday text is reported even for a purely numeric pattern.
  Message message(patternKey);
  message.text("year", std::to_string(date.year))
      .text("month", std::to_string(date.month))
      .text("month2", Padded(date.month))
      .text("month_name", Translate(formatter, "date.month." + month))
      .text("month_short", Translate(formatter, "date.month_short." + month))
      .text("day", std::to_string(date.day))
      .text("day2", Padded(date.day))
      .text("weekday", Translate(formatter, "date.weekday." + weekday))
      .text("weekday_short", Translate(formatter, "date.weekday_short." + weekday))
      .text("hour", std::to_string(date.hour))
      .text("hour2", Padded(date.hour))
      .text("minute2", Padded(date.minute))
      .text("second2", Padded(date.second));
  return FormatMessage(formatter, message);
}

}  // namespace ivn::i18n
