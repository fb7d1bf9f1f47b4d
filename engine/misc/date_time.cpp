// DateTime: clock readings, validity, text, and the day number behind
// unixTime and compare.
#include "engine/misc/date_time.h"

#include <ctime>

#include "engine/base/number_text.h"

namespace OV {
namespace {

constexpr uint8_t DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int DaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr int64_t SecondsPerDay = 86400;
// Seconds from 0000-01-01 00:00:00 to 1970-01-01 00:00:00.
constexpr int64_t UnixEpochSeconds = 62167219200;

bool IsLeapYear(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// Floor division and modulo, so the leap-day count stays right before year 0
// as well (truncating division is one day off for negative leap years).
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}
constexpr int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Days from 0000-01-01 to the given date. The month is clamped only for the
// table, so an out-of-range field still gives a defined (if meaningless) number.
int64_t DayNumber(int year, int month, int day) {
  int table_month = month < 1 ? 1 : month > 12 ? 12 : month;
  int64_t y = year;
  int64_t days = DaysBeforeMonth[table_month - 1] + y * 365 + FloorDiv(y + 3, 4) - FloorMod(y - 1, 400) / 100 -
                 FloorDiv(y - 1, 400) * 3 + day - 1;
  if (month > 2 && IsLeapYear(year)) ++days;
  return days;
}

int64_t SecondNumber(const DateTime& t) {
  return DayNumber(t.year, t.month, t.day) * SecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime FromBrokenDown(const std::tm& tm) {
  DateTime t;
  t.second = uint8_t(tm.tm_sec);
  t.minute = uint8_t(tm.tm_min);
  t.hour = uint8_t(tm.tm_hour);
  t.day = uint8_t(tm.tm_mday);
  t.month = uint8_t(tm.tm_mon + 1);
  t.year = int16_t(tm.tm_year + 1900);
  return t;
}

}  // namespace

DateTime& DateTime::zero() {
  *this = DateTime();
  return *this;
}

DateTime DateTime::fromLocalClock() {
  std::time_t now = std::time(nullptr);
  std::tm tm;
  if (!localtime_r(&now, &tm)) return DateTime();
  return FromBrokenDown(tm);
}

DateTime DateTime::fromUTCClock() {
  std::time_t now = std::time(nullptr);
  std::tm tm;
  if (!gmtime_r(&now, &tm)) return DateTime();
  return FromBrokenDown(tm);
}

bool DateTime::valid() const {
  if (second >= 60 || minute >= 60 || hour > 23) return false;
  if (day < 1 || day > 31 || month < 1 || month > 12) return false;
  if (day <= DaysInMonth[month - 1]) return true;
  return month == 2 && day == 29 && IsLeapYear(year);
}

Str DateTime::toText(bool seconds) const {
  char buffer[256];
  Str s;
  s.reserve(seconds ? 19 : 16);
  s += IntToText(int32_t(year), buffer, -1);
  s += '-';
  s += IntToText(int32_t(month), buffer, 2);
  s += '-';
  s += IntToText(int32_t(day), buffer, 2);
  s += ' ';
  s += IntToText(int32_t(hour), buffer, 2);
  s += ':';
  s += IntToText(int32_t(minute), buffer, 2);
  if (!seconds) return s;
  s += ':';
  s += IntToText(int32_t(second), buffer, 2);
  return s;
}

int64_t DateTime::unixTime() const { return SecondNumber(*this) - UnixEpochSeconds; }

int DateTime::compare(const DateTime& other, int tolerance) const {
  int64_t diff = SecondNumber(*this) - SecondNumber(other);
  int64_t tol = tolerance;
  if (diff < -tol) return -1;
  if (diff > tol) return 1;
  return 0;
}

}  // namespace OV
