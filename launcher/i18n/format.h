// Turning a message into the text the player sees: the chosen catalog text
// with its {name} placeholders replaced by formatted arguments, and the value
// kinds: grouped integers, decimals, durations and dates with catalog words.
#pragma once
#include <cstdint>
#include <string>

#include "launcher/i18n/message.h"
#include "launcher/i18n/state.h"

namespace ivn::i18n {

// weekday 0 = Sunday.
struct DateParts {
  int32_t year = 0;
  int32_t month = 1;
  int32_t day = 1;
  int32_t weekday = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

std::string FormatMessage(Formatter& formatter, const Message& message);
std::string Translate(Formatter& formatter, const std::string& key);
std::string SubstituteArgs(Formatter& formatter, const std::string& pattern, const Message& message);
std::string FormatArg(Formatter& formatter, const Arg& arg);
std::string FormatInteger(const Formatter& formatter, int64_t value);
std::string FormatDecimal(const Formatter& formatter, int32_t decimals, double value);
std::string FormatDuration(Formatter& formatter, int64_t seconds);
std::string FormatDateTime(Formatter& formatter, const DateParts& date, const std::string& patternKey);
// Length of a "{cmd:...}" token at position, 0 when none starts there.
size_t FindCommandToken(const std::string& text, size_t position);

}  // namespace ivn::i18n
