#include "engine/misc/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine/base/str.h"
#include "tests/engine/misc/str_text.h"
#include "tests/support/process_env.h"

namespace OV {
namespace {

// Stores the fields unchecked, so tests can build dates that do not exist. The casts narrow: the
// year has to fit 16 bits and the other fields 8.
DateTime Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  DateTime t;
  t.second = uint8_t(second);
  t.minute = uint8_t(minute);
  t.hour = uint8_t(hour);
  t.day = uint8_t(day);
  t.month = uint8_t(month);
  t.year = int16_t(year);
  return t;
}

using ov_test::Utf8;

// The C library's own proleptic Gregorian conversion, as the reference.
int64_t Timegm(int year, int month, int day, int hour, int minute, int second) {
  // tm counts years from 1900 and months from 0. timegm reads the fields as UTC, so the result
  // does not depend on TZ.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return int64_t(timegm(&tm));
}

TEST(DateTimeZero, AllFieldsZeroAndNotValid) {
  DateTime t = Make(2024, 5, 6, 7, 8, 9);
  t.zero();
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.day, 0);
  EXPECT_EQ(t.month, 0);
  EXPECT_EQ(t.year, 0);
  EXPECT_FALSE(t.valid());
}

TEST(DateTimeValid, CalendarRules) {
  struct Case {
    int year, month, day, hour, minute, second;
    bool valid;
  };
  constexpr Case cases[] = {
      {2024, 2, 29, 0, 0, 0, true},     // divisible by 4
      {2023, 2, 29, 0, 0, 0, false},
      {1900, 2, 29, 0, 0, 0, false},    // divisible by 100, not by 400
      {2000, 2, 29, 0, 0, 0, true},     // divisible by 400
      {-4, 2, 29, 0, 0, 0, true},       // proleptic before year 0
      {2024, 2, 30, 0, 0, 0, false},
      {2023, 4, 31, 0, 0, 0, false},
      {2023, 4, 30, 23, 59, 59, true},
      {2023, 12, 31, 0, 0, 0, true},
      {2023, 1, 0, 0, 0, 0, false},     // day 0
      {2023, 0, 1, 0, 0, 0, false},     // month 0
      {2023, 13, 1, 0, 0, 0, false},    // month 13
      {2023, 1, 32, 0, 0, 0, false},
      {2023, 1, 1, 24, 0, 0, false},    // hour 24
      {2023, 1, 1, 0, 60, 0, false},    // minute 60
      {2023, 1, 1, 0, 0, 60, false},    // no leap seconds
  };
  for (const Case& c : cases) {
    // Each row breaks at most one rule, so a failure points at that rule.
    DateTime t = Make(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(t.valid(), c.valid) << Utf8(t.toText(true));
  }
}

TEST(DateTimeText, FieldsPaddedYearNot) {
  struct Case {
    DateTime time;
    bool seconds;
    const char* text;
  };
  // The year is printed with neither padding nor cutting, so 999 keeps three digits, 12345 keeps
  // five and -44 keeps its sign.
  const Case cases[] = {
      {Make(999, 3, 5, 7, 4, 9), false, "999-03-05 07:04"},
      {Make(999, 3, 5, 7, 4, 9), true, "999-03-05 07:04:09"},
      {Make(2026, 12, 31, 23, 59, 59), true, "2026-12-31 23:59:59"},
      {Make(-44, 3, 15, 12, 0, 0), false, "-44-03-15 12:00"},
      {Make(12345, 1, 2, 3, 4, 5), true, "12345-01-02 03:04:05"},
      {DateTime(), true, "0-00-00 00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(c.time.toText(c.seconds)), c.text);
}

TEST(DateTimeUnixTime, KnownInstants) {
  struct Case {
    DateTime time;
    int64_t unix_time;
  };
  // The century cases fix the leap rules: 2000-03-01 is day 10957 + 60 = 11017, counting a 29
  // February, while 1900-03-01 is day -25567 + 59 = -25508, without one. Four years starting with
  // a leap year are 4 * 365 + 1 = 1461 days, and 1 March of such a year is 31 + 29 = 60 days in.
  const Case cases[] = {
      {Make(1970, 1, 1), 0},
      {Make(1970, 1, 1, 0, 0, 1), 1},
      {Make(1969, 12, 31, 23, 59, 59), -1},
      {Make(2000, 3, 1), 951868800},
      {Make(1900, 3, 1), -2203891200},
      {Make(2038, 1, 19, 3, 14, 8), 2147483648},  // past the 32-bit limit
      {Make(0, 1, 1), -62167219200},
      {Make(-4, 1, 1), -62167219200 - 1461 * 86400LL},  // year -4 is a leap year
      {Make(-4, 3, 1), -62167219200 - (1461 - 60) * 86400LL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.time.unixTime(), c.unix_time) << Utf8(c.time.toText(true));
}

// Every first, 28th and last of February and March plus a mid-year time over
// a span crossing year 0 and several century rules, against the C library.
TEST(DateTimeUnixTime, MatchesCLibraryAcrossCenturies) {
  struct Day {
    int month, day, hour, minute, second;
  };
  constexpr Day days[] = {{1, 1, 0, 0, 0}, {2, 28, 23, 59, 59}, {3, 1, 0, 0, 0}, {7, 15, 12, 34, 56}, {12, 31, 23, 59, 59}};
  // The span holds years divisible by 400 on both sides of year 0, such as -800, 0 and 2800, as
  // well as centuries without a leap day.
  for (int year = -801; year <= 2801; ++year) {
    for (const Day& d : days) {
      DateTime t = Make(year, d.month, d.day, d.hour, d.minute, d.second);
      ASSERT_EQ(t.unixTime(), Timegm(year, d.month, d.day, d.hour, d.minute, d.second)) << Utf8(t.toText(true));
    }
    // 29 February is only compared in leap years, as timegm would normalise it to 1 March in the
    // others.
    if (!Make(year, 2, 29).valid()) continue;
    ASSERT_EQ(Make(year, 2, 29).unixTime(), Timegm(year, 2, 29, 0, 0, 0)) << year;
  }
}

TEST(DateTimeCompare, Tolerance) {
  struct Case {
    DateTime a, b;
    int tolerance;
    int result;
  };
  // A difference of at most the tolerance compares equal, otherwise the sign tells which is
  // earlier: 2 seconds apart gives 0 at tolerance 2 and -1 at tolerance 1. The years -30000 and
  // 30000 lie about 1.9e12 seconds apart, far more than 32 bits hold.
  const Case cases[] = {
      {Make(2024, 6, 1, 12, 0, 0), Make(2024, 6, 1, 12, 0, 2), 2, 0},
      {Make(2024, 6, 1, 12, 0, 0), Make(2024, 6, 1, 12, 0, 2), 1, -1},
      {Make(2024, 6, 1, 12, 0, 2), Make(2024, 6, 1, 12, 0, 0), 1, 1},
      {Make(2024, 6, 1, 12, 0, 0), Make(2024, 6, 1, 12, 0, 0), 0, 0},
      // Across a year end (and a leap day before it).
      {Make(2023, 12, 31, 23, 59, 59), Make(2024, 1, 1, 0, 0, 0), 0, -1},
      {Make(2023, 12, 31, 23, 59, 59), Make(2024, 1, 1, 0, 0, 0), 1, 0},
      {Make(2024, 3, 1, 0, 0, 0), Make(2024, 2, 29, 23, 59, 59), 0, 1},
      // Far apart: the difference must not wrap.
      {Make(-30000, 1, 1), Make(30000, 1, 1), 2147483647, -1},
      {Make(30000, 1, 1), Make(-30000, 1, 1), 2147483647, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.compare(c.b, c.tolerance), c.result)
        << Utf8(c.a.toText(true)) << " vs " << Utf8(c.b.toText(true)) << " tolerance " << c.tolerance;
  }
}

// Sets TZ for the test (the C library reads it itself) and puts the previous
// value back.
class DateTimeClock : public ::testing::Test {
 protected:
  void TearDown() override {
    // The variable is restored first; tzset then makes the C library reread it, so no test zone
    // leaks into later tests.
    tz_.reset();
    tzset();
  }
  void SetZone(const char* tz) {
    // The old override ends before the next begins, so the new one saves the original TZ and not
    // the zone of the previous call.
    tz_.reset();
    tz_.emplace("TZ", tz);
    tzset();
  }

 private:
  std::optional<ovtest::ScopedProcessEnv> tz_;
};

TEST_F(DateTimeClock, UTCClockIsNow) {
  // The clock is read between two calls of time, so the result has to lie within them, however
  // slowly the test runs.
  int64_t before = int64_t(std::time(nullptr));
  DateTime now = DateTime::fromUTCClock();
  int64_t after = int64_t(std::time(nullptr));
  ASSERT_TRUE(now.valid()) << Utf8(now.toText(true));
  EXPECT_GE(now.unixTime(), before);
  EXPECT_LE(now.unixTime(), after);
}

TEST_F(DateTimeClock, LocalClockFollowsZone) {
  // POSIX zone offsets count west of UTC: "XYZ-3" is three hours ahead.
  SetZone("XYZ-3");
  DateTime local = DateTime::fromLocalClock();
  DateTime utc = DateTime::fromUTCClock();
  ASSERT_TRUE(local.valid()) << Utf8(local.toText(true));
  // unixTime takes the fields as they stand, so the difference between local and UTC is the zone
  // offset. The 2 seconds allow for time passing between the two clock reads.
  EXPECT_NEAR(double(local.unixTime() - utc.unixTime()), 3 * 3600.0, 2.0);

  SetZone("XYZ+11");
  local = DateTime::fromLocalClock();
  utc = DateTime::fromUTCClock();
  // The second zone lies west of UTC, which checks the sign and that a changed TZ is picked up
  // within one process.
  EXPECT_NEAR(double(local.unixTime() - utc.unixTime()), -11 * 3600.0, 2.0);
}

}  // namespace
}  // namespace OV
