// DateTime: a calendar time to the second with no time zone of its own; the
// code that fills it decides whether it holds local or UTC time. All fields
// zero means "no date". The calendar is the proleptic Gregorian one for every
// year, negative years included.
#pragma once
#include <cstdint>

#include "engine/base/str.h"

namespace OV {

struct DateTime {
  uint8_t second = 0;  // 0-59
  uint8_t minute = 0;  // 0-59
  uint8_t hour = 0;    // 0-23
  uint8_t day = 0;     // 1-31
  uint8_t month = 0;   // 1-12
  int16_t year = 0;    // the full year (2026, not 126)

  DateTime& zero();
  static DateTime fromLocalClock();
  static DateTime fromUTCClock();

  // True for an existing calendar date and time of day; callers check parsed dates with it.
  bool valid() const;
  // "year-MM-DD hh:mm" or "year-MM-DD hh:mm:ss"; the year is not padded.
  Str toText(bool seconds = false) const;
  // Seconds since 1970-01-01 00:00:00, the fields taken as UTC.
  int64_t unixTime() const;
  // -1 when this is earlier than other by more than tolerance seconds, 1 when
  // later by more than that, 0 otherwise.
  int compare(const DateTime& other, int tolerance) const;
};

}  // namespace OV
