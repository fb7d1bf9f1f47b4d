// Formatting: placeholders, argument kinds, grouped integers, decimals,
// durations, dates, markup, and the message builders.
#include "launcher/i18n/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "launcher/i18n/i18n.h"
#include "launcher/i18n/lookup.h"
#include "launcher/i18n/packed.h"
#include "launcher/i18n/state.h"
#include "tests/launcher/i18n/i18n_fixture.h"

namespace ivn::i18n {
namespace {

class Formatting : public ::testing::Test {
 protected:
  Formatting() {
    Catalog en;
    en.language = "en";
    // Only the first and last month and weekday have words, which is enough to show indexes
    // wrapping at both ends; other months come out as bracketed keys.
    en.messages = {
        {"hello", "Hello {name}!"},
        {"time.long.days_one", "{count} day"},       {"time.long.days_other", "{count} days"},
        {"time.long.hours_one", "{count} hour"},     {"time.long.hours_other", "{count} hours"},
        {"time.long.minutes_one", "{count} minute"}, {"time.long.minutes_other", "{count} minutes"},
        {"time.long.seconds_one", "{count} second"}, {"time.long.seconds_other", "{count} seconds"},
        {"time.join", "{first} and {second}"},
        {"date.month.1", "January"},  {"date.month_short.1", "Jan"},
        {"date.month.12", "December"}, {"date.month_short.12", "Dec"},
        {"date.weekday.0", "Sunday"},  {"date.weekday_short.0", "Sun"},
        {"date.weekday.6", "Saturday"}, {"date.weekday_short.6", "Sat"},
        {"date.all", "{weekday} {weekday_short} {day} {day2} {month} {month2} {month_name} {month_short} {year} "
                     "{hour} {hour2}:{minute2}:{second2}"},
        {"menu.play", "Play"},
        {"wrap", "<{inner}>"},
        {"cmd", "Type {cmd:/who} now"},
    };
    // The catalog is pushed without Activate, so the command tables stay empty and even /who
    // counts as an unknown command here.
    f.catalogs.push_back(en);
    f.current.code = "en";
  }
  std::string format(const Message& m) { return FormatMessage(f, m); }
  Formatter f;
};

TEST_F(Formatting, PlaceholdersTakeTheFirstArgumentOfTheirName) {
  struct Case {
    std::string pattern;
    const char* result;
  };
  // A brace that does not open a valid name is plain text, so in "{{name}}" the outer pair stays
  // and the inner one is filled. A valid name with no argument is left as written.
  const Case cases[] = {
      {"Hi {name}", "Hi Ana"},
      {"Hi {missing}", "Hi {missing}"},
      {"{na me} {} {", "{na me} {} {"},
      {"{a_1}{name}", "1Ana"},
      {"{{name}}", "{Ana}"},
      {"", ""},
  };
  Message m("x");
  // Two arguments are called name; the first, Ana, must win.
  m.text("name", "Ana").text("a_1", "1").text("name", "Bob");
  for (const Case& c : cases) EXPECT_EQ(SubstituteArgs(f, c.pattern, m), c.result) << c.pattern;
}

TEST_F(Formatting, ArgumentKinds) {
  EXPECT_EQ(format(Message("hello").text("name", "Ana")), "Hello Ana!");
  EXPECT_EQ(format(Message("hello").integer("name", 1234567)), "Hello 1,234,567!");
  EXPECT_EQ(format(Message("hello").key("name", "menu.play")), "Hello Play!");
  // A key argument that is not in the catalog shows as the key in brackets, as a missing message
  // does.
  EXPECT_EQ(format(Message("hello").key("name", "menu.gone")), "Hello [menu.gone]!");
  // The value is itself a packed "hello" message, hence two exclamation marks. The literal is
  // split before Bo because a hex escape takes in all hex digits that follow, and B is one.
  EXPECT_EQ(format(Message("hello").text("name", "\x01hello\x1Fsname\x1E" "Bo")), "Hello Hello Bo!!");
  EXPECT_EQ(format(Message("missing").text("name", "Ana")), "[missing]");
  // The same argument is reused below with its kind changed. Only the field that belongs to the
  // kind is read, so the leftover decimal does no harm.
  Message m("hello");
  Arg arg;
  arg.name = "name";
  arg.kind = ArgDecimal;
  arg.decimal = 2.5;
  arg.decimals = 1;
  m.args.push_back(arg);
  EXPECT_EQ(format(m), "Hello 2.5!");
  m.args[0].kind = ArgDuration;
  m.args[0].integer = 3660;
  EXPECT_EQ(format(m), "Hello 1 hour and 1 minute!");
  // A kind outside the known ones formats as nothing and the rest of the message still appears.
  m.args[0].kind = 9;
  EXPECT_EQ(format(m), "Hello !");
  // The text does not begin with the 0x01 mark, so it cannot be decoded and yields nothing instead
  // of showing raw.
  m.args[0].kind = ArgPacked;
  m.args[0].text = "not packed";
  EXPECT_EQ(format(m), "Hello !");
}

TEST_F(Formatting, PackedArgumentsFormatToABoundedDepth) {
  // The innermost level carries plain text in an s field; the loop wraps it in m fields, whose
  // value must be escaped so that its control bytes do not end the outer field.
  std::string text = "\x01wrap\x1Fsinner\x1E" "core";
  // Starts at 1 because the line above is already one level, so text ends up exactly
  // PackedMaxDepth deep, with one pair of angle brackets per level.
  for (int level = 1; level < PackedMaxDepth; ++level) {
    text = "\x01wrap\x1Fminner\x1E" + testing::EscapePacked(text);
  }
  std::string expected = std::string(PackedMaxDepth, '<') + "core" + std::string(PackedMaxDepth, '>');
  EXPECT_EQ(format(Message("hello").text("name", text)), "Hello " + expected + "!");
  // One level more is no packed message: built by hand, it formats as nothing.
  Message deeper("hello");
  // The kind is set by hand because the text builder would store an undecodable value as plain
  // text, which would then show raw.
  Arg arg;
  arg.kind = ArgPacked;
  arg.name = "name";
  arg.text = "\x01wrap\x1Fminner\x1E" + testing::EscapePacked(text);
  deeper.args.push_back(arg);
  EXPECT_EQ(format(deeper), "Hello !");
}

TEST_F(Formatting, CommandTokensGoThroughTheChatLine) {
  // Gives the list an entry beforehand, so the check on back() shows that formatting added the
  // command key after it.
  ReportMissing(f, "seen");
  EXPECT_EQ(format(Message("cmd")), "Type /who now");
  EXPECT_EQ(f.reportedMissing.back(), "chatcmd.name.who");
  // The result is the length of the token that starts at the given position, or 0 if there is
  // none. The last check shows it is not an end position: "{cmd:/w}" starts at 1 and gives 8, not
  // 9.
  EXPECT_EQ(FindCommandToken("{cmd:/who}", 0), 10u);
  EXPECT_EQ(FindCommandToken("{cmd:}", 0), 6u);
  EXPECT_EQ(FindCommandToken("{cmd:", 0), 0u);
  EXPECT_EQ(FindCommandToken("{cmd:/a{b}", 0), 0u);
  EXPECT_EQ(FindCommandToken("{cmd:/who", 0), 0u);
  EXPECT_EQ(FindCommandToken("x{cmd:/w}", 1), 8u);
}

TEST_F(Formatting, IntegersGroupAsTheLanguageWrites) {
  struct Case {
    // groupMin is the least number of digits that must stand before the first separator: with 2,
    // 1234 stays whole and 12345 becomes 12,345. groupSecondary sizes the groups left of the last
    // three digits, so 2 turns 1234567 into 12,34,567.
    int32_t groupMin, groupSecondary;
    const char* group;
    int64_t value;
    const char* text;
  };
  // INT64_MIN has a magnitude that does not fit in int64_t, so its sign cannot be removed by plain
  // negation. A groupMin of 0 acts like 1, and an empty separator turns grouping off.
  const Case cases[] = {
      {1, 3, ",", 0, "0"},
      {1, 3, ",", 999, "999"},
      {1, 3, ",", 1234, "1,234"},
      {1, 3, ",", -1234, "-1,234"},
      {1, 3, ",", 1234567, "1,234,567"},
      {1, 3, ",", INT64_MIN, "-9,223,372,036,854,775,808"},
      {1, 3, ",", INT64_MAX, "9,223,372,036,854,775,807"},
      {1, 2, ",", 1234567, "12,34,567"},
      {2, 3, ",", 1234, "1234"},
      {2, 3, ",", 12345, "12,345"},
      {0, 3, ",", 1234, "1,234"},
      {1, 3, "\xE2\x80\xAF", 1234, "1\xE2\x80\xAF" "234"},
      {1, 3, "", 1234567, "1234567"},
  };
  for (const Case& c : cases) {
    f.current.group_min = c.groupMin;
    f.current.group_secondary = c.groupSecondary;
    f.current.group = c.group;
    EXPECT_EQ(FormatInteger(f, c.value), c.text) << c.value;
  }
}

TEST_F(Formatting, Decimals) {
  struct Case {
    int32_t decimals;
    double value;
    const char* text;
  };
  // Decimals are limited to 0 through 9, so -3 acts as 0 and 12 as 9. Exact ties go to the even
  // digit: 2.5 gives 2 and 3.5 gives 4. A value that rounds to zero loses its minus sign. 1e19 is
  // beyond int64_t and must still be grouped, and values that are not finite give a dash.
  const Case cases[] = {
      {2, 1234.5, "1,234.50"},
      {2, -0.001, "0.00"},
      {2, -0.005001, "-0.01"},
      {2, 2.675, "2.67"},  // its exact binary value lies below the midpoint
      {0, 2.5, "2"},
      {0, 3.5, "4"},
      {-3, 2.5, "2"},
      {12, 0.1, "0.100000000"},
      {0, -0.4, "0"},
      {0, 1e19, "10,000,000,000,000,000,000"},
      {0, -1e19, "-10,000,000,000,000,000,000"},
      {1, 123456789012345678.0, "123,456,789,012,345,680.0"},
      {2, NAN, "-"},
      {2, INFINITY, "-"},
      {2, -INFINITY, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDecimal(f, c.decimals, c.value), c.text) << c.value;
  f.current.decimal = ",";
  f.current.group = ".";
  EXPECT_EQ(FormatDecimal(f, 1, 1234567.891), "1.234.567,9");
  // The largest double has 309 digits before the decimal mark, which take 102 separators; the last
  // 3 are the mark and two decimals.
  EXPECT_EQ(FormatDecimal(f, 2, 1.7976931348623157e308).size(), 309u + 102 + 3);  // every digit of the largest double
}

TEST_F(Formatting, DurationsUseTheTwoLargestUnits) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  // Smaller units are cut off, not rounded: 172799 is one second short of two days and gives 1 day
  // and 23 hours. A second unit of zero is left out, so 3601 is just 1 hour. Negative input counts
  // as zero, and the day count is grouped like any integer.
  const Case cases[] = {
      {0, "0 seconds"},
      {-5, "0 seconds"},
      {1, "1 second"},
      {59, "59 seconds"},
      {60, "1 minute"},
      {3600, "1 hour"},
      {3660, "1 hour and 1 minute"},
      {3601, "1 hour"},
      {86400, "1 day"},
      {90061, "1 day and 1 hour"},
      {172799, "1 day and 23 hours"},
      {INT64_MAX, "106,751,991,167,300 days and 15 hours"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(f, c.seconds), c.text) << c.seconds;
}

TEST_F(Formatting, DatesTakeTheirWordsFromTheCatalog) {
  // The fields are year, month, day, weekday, hour, minute and second. The weekday word comes from
  // its own field and is not worked out from the date.
  EXPECT_EQ(FormatDateTime(f, {2026, 12, 7, 6, 9, 5, 3}, "date.all"),
            "Saturday Sat 7 07 12 12 December Dec 2026 9 09:05:03");
  // Month 13 takes the month-1 words; weekday -1 takes weekday 6.
  EXPECT_EQ(FormatDateTime(f, {2026, 13, 1, -1, 0, 0, 0}, "date.all"),
            "Saturday Sat 1 01 13 13 January Jan 2026 0 00:00:00");
  // Weekday 7 wraps round to 0. Wrapping affects only the words: month 13 above still prints as
  // 13.
  EXPECT_EQ(FormatDateTime(f, {2026, 1, 1, 7, 0, 0, 0}, "date.all").substr(0, 10), "Sunday Sun");
  EXPECT_EQ(FormatDateTime(f, {2026, 2, 1, 0, 0, 0, 0}, "date.all"),
            "Sunday Sun 1 01 2 02 [date.month.2] [date.month_short.2] 2026 0 00:00:00");
  EXPECT_EQ(FormatDateTime(f, {}, "date.none"), "[date.none]");
}

// --- Public interface on the process state ---

class PublicInterface : public Formatting {
 protected:
  // Swaps the test's formatter into the process state, and the destructor swaps it back even when
  // an assertion ends the test early. In between, f holds the process's own formatter, so tests
  // must use the public functions or GetState() and not the format helper.
  PublicInterface() { std::swap(GetState().formatter, f); }
  ~PublicInterface() override { std::swap(GetState().formatter, f); }
};

TEST_F(PublicInterface, TranslateMarkup) {
  struct Case {
    std::string input;
    bool replaced;
    std::string output;
  };
  // Keys with spaces, slashes, colons or non-ASCII letters are not markup. Unknown keys stay in
  // the text beside replaced ones. A key that exists only as plural variants gives the "other"
  // text with its placeholder unfilled.
  const Case cases[] = {
      {"Press #{menu.play} to start", true, "Press Play to start"},
      {"no markup", false, "kept"},
      {"#{}", false, "kept"},
      {"#{menu play}", false, "kept"},
      {"#{menu.play", false, "kept"},
      {"#{menu.gone}", false, "kept"},
      {"##{menu.play}", true, "#Play"},
      {"#{menu.play} #{menu.gone}", true, "Play #{menu.gone}"},
      {"#{menu/play} #{menu:play} #{m\xC3\xA9nu}", false, "kept"},
      {"#{time.long.days}", true, "{count} days"},  // a key known by its plural variants
  };
  for (const Case& c : cases) {
    // Preset so that a false result can be seen to leave the output untouched.
    std::string out = "kept";
    EXPECT_EQ(TranslateMarkup(c.input, out), c.replaced) << c.input;
    EXPECT_EQ(out, c.output) << c.input;
  }
  EXPECT_TRUE(GetState().formatter.reportedMissing.empty());  // unknown markup is not reported
}

TEST_F(PublicInterface, EntryPoints) {
  EXPECT_EQ(Tr("menu.play"), "Play");
  // A null key is handled like an empty one, which is missing and shows as empty brackets.
  EXPECT_EQ(Tr(nullptr), "[]");
  EXPECT_EQ(Format(Message("hello").text("name", "Ana")), "Hello Ana!");
  EXPECT_EQ(FormatNumber(1, 1234.56), "1,234.6");
  EXPECT_EQ(FormatDate({2026, 1, 2, 0, 0, 0, 0}, "date.all").substr(0, 10), "Sunday Sun");
  EXPECT_EQ(FormatDate({}, nullptr), "[]");
}

TEST(MessageBuilders, TextKeepsAPackedValueUndecoded) {
  std::string packed = "\x01greeting\x1Fiage\x1E" "42";
  Message m("k");
  // The text builder picks the kind from the value: one that decodes as a packed message becomes
  // ArgPacked with its bytes unchanged, while a lone 0x01 does not decode and stays ArgText.
  m.text("a", packed).text("b", "plain").text("c", "\x01").integer("n", -3).key("k", "menu.play");
  ASSERT_EQ(m.args.size(), 5u);
  EXPECT_EQ(m.args[0].kind, ArgPacked);
  EXPECT_EQ(m.args[0].text, packed);
  EXPECT_EQ(m.args[1].kind, ArgText);
  EXPECT_EQ(m.args[2].kind, ArgText);
  EXPECT_EQ(m.args[3].kind, ArgInteger);
  EXPECT_EQ(m.args[3].integer, -3);
  EXPECT_EQ(m.args[4].kind, ArgKey);
  EXPECT_EQ(m.args[4].text, "menu.play");
}

}  // namespace
}  // namespace ivn::i18n
