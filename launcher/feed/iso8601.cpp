/*
 * Turns a date text into seconds since 1970-01-01 00:00 UTC. parseIso8601 walks the text once with
 * a position that parseDigits moves on, and daysFromCivil turns the date into a day number. A
 * missing time counts as midnight and a missing zone as UTC. The result is written only on
 * success.
 */
#include "launcher/feed/feed_document.h"

namespace ivn {

namespace {

// Two digits at text[at], advancing at.
bool parseDigits(const std::string& text, size_t& at, int& value) {
  if (at + 2 > text.size()) return false;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  value = (a - '0') * 10 + (b - '0');
  at += 2;
  return true;
}

}  // namespace

// Years start in March, so the leap day comes last and one formula gives the month starts.
// 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468
// = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (int64_t(m) + (m > 2 ? -3 : 9)) + 2) / 5 + int64_t(d) - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool parseIso8601(const std::string& text, int64_t& seconds) {
  // Ten characters keep the unchecked reads of both dashes in range.
  if (text.size() < 10) return false;
  size_t at = 0;
  int c1 = 0, c2 = 0, month = 0, day = 0;
  if (!parseDigits(text, at, c1) || !parseDigits(text, at, c2) || text[at++] != '-' ||
      !parseDigits(text, at, month) || text[at++] != '-' || !parseDigits(text, at, day))
    return false;
  const int year = c1 * 100 + c2;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1970) return false;

  int hour = 0, minute = 0, second = 0;
  if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
    ++at;
    if (!parseDigits(text, at, hour) || at >= text.size() || text[at++] != ':' || !parseDigits(text, at, minute))
      return false;
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!parseDigits(text, at, second)) return false;
      if (at < text.size() && text[at] == '.') {
        ++at;
        const size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == first) return false;
      }
    }
    // Second 60 admits a leap second, which counts as the next minute's first second.
    if (hour > 23 || minute > 59 || second > 60) return false;
  }

  int64_t offset = 0;
  if (at < text.size()) {
    const char z = text[at++];
    if (z == '+' || z == '-') {
      int zh = 0, zm = 0;
      if (!parseDigits(text, at, zh)) return false;
      if (at < text.size()) {
        if (text[at] == ':') ++at;
        if (!parseDigits(text, at, zm)) return false;
      }
      if (zh > 23 || zm > 59) return false;
      // Local time is ahead of UTC for '+', so the offset is subtracted below: 12:00+02:00 gives
      // 7200 and 10:00 UTC.
      offset = (z == '+' ? 1 : -1) * (int64_t(zh) * 3600 + int64_t(zm) * 60);
    } else if (z != 'Z' && z != 'z') {
      return false;
    }
  }
  if (at != text.size()) return false;
  seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + int64_t(hour) * 3600 + minute * 60 +
            second - offset;
  return true;
}

}  // namespace ivn
