// languages.json: defaults, conversions and what makes the file fail.
#include "launcher/i18n/language_list.h"

#include <gtest/gtest.h>

namespace ivn::i18n {
namespace {

// Parses text that has to succeed and hands back the list, so that most tests below only compare
// fields; the failing texts call ReadLanguageList themselves. The code starts as "unset", which
// shows up in a comparison if the reader leaves it alone. A failed read is reported with the
// reader's own message but does not end the test, so callers that index the result assert its size
// first.
std::vector<Language> Read(const std::string& text, std::string* defaultCode = nullptr) {
  std::vector<Language> languages;
  std::string code = "unset", error;
  EXPECT_TRUE(ReadLanguageList(text, languages, code, &error)) << error;
  if (defaultCode) *defaultCode = code;
  return languages;
}

// The name falls back to the language's code. The default code becomes "en" although the list
// holds only "de", so it need not name a listed language.
TEST(LanguageList, AnEmptyLanguageObjectTakesTheDefaults) {
  std::string code;
  std::vector<Language> list = Read(R"({"languages": {"de": {}}})", &code);
  EXPECT_EQ(code, "en");
  ASSERT_EQ(list.size(), 1u);
  const Language& de = list[0];
  EXPECT_EQ(de.code, "de");
  EXPECT_EQ(de.name, "de");
  EXPECT_EQ(de.fallback, "");
  EXPECT_EQ(de.decimal, ".");
  EXPECT_EQ(de.group, ",");
  EXPECT_EQ(de.group_min, 1);
  EXPECT_EQ(de.group_secondary, 3);
  EXPECT_FALSE(de.pseudo || de.partial || de.rtl);
  EXPECT_EQ(de.pseudo_style, "");
}

// Each value checked here differs from its default, so a field that is not read shows up. The
// empty group has to stay empty and not turn back into ",", and the unknown member "other" is
// ignored.
TEST(LanguageList, ReadsEveryField) {
  std::vector<Language> list = Read(R"({"default": "de", "languages": {"ar": {"name": "العربية", "fallback": "en",
      "decimal": "٫", "group": "", "group_min": 2, "group_secondary": 2, "pseudo": true, "partial": true,
      "pseudo_style": "rtl", "dir": "rtl", "other": 1}}})");
  ASSERT_EQ(list.size(), 1u);
  const Language& ar = list[0];
  EXPECT_EQ(ar.name, "العربية");
  EXPECT_EQ(ar.fallback, "en");
  EXPECT_EQ(ar.decimal, "٫");
  EXPECT_EQ(ar.group, "");
  EXPECT_EQ(ar.group_min, 2);
  EXPECT_EQ(ar.group_secondary, 2);
  EXPECT_TRUE(ar.pseudo && ar.partial && ar.rtl);
  EXPECT_EQ(ar.pseudo_style, "rtl");
}

// Numbers lose their fraction (2.5 gives 2) and their exponent (1e3 gives 1), and a value too
// large for 32 bits stops at 2147483647. group_secondary is raised to at least 1, while group_min
// keeps 0 and -2. A value of the wrong type counts as absent: the string "2" leaves the defaults 1
// and 3, and only a JSON true sets pseudo. "RTL" does not match, so dir is case-sensitive.
TEST(LanguageList, ConvertsAndFallsBackByType) {
  struct Case {
    const char* members;
    int32_t groupMin, groupSecondary;
    bool pseudo, rtl;
    const char* name;
  };
  const Case cases[] = {
      {R"("group_min": 0, "group_secondary": 0)", 0, 1, false, false, "x"},
      {R"("group_min": -2, "group_secondary": 1)", -2, 1, false, false, "x"},
      {R"("group_min": 2.5, "group_secondary": 1e3)", 2, 1, false, false, "x"},
      {R"("group_min": "2", "group_secondary": "2")", 1, 3, false, false, "x"},
      {R"("group_secondary": 99999999999)", 1, 2147483647, false, false, "x"},
      {R"("pseudo": "true", "dir": "RTL", "name": 5)", 1, 3, false, false, "x"},
      {R"("pseudo": 1, "dir": "rtl", "name": "X")", 1, 3, false, true, "X"},
  };
  for (const Case& c : cases) {
    std::vector<Language> list = Read(std::string(R"({"languages": {"x": {)") + c.members + "}}}");
    ASSERT_EQ(list.size(), 1u) << c.members;
    EXPECT_EQ(list[0].group_min, c.groupMin) << c.members;
    EXPECT_EQ(list[0].group_secondary, c.groupSecondary) << c.members;
    EXPECT_EQ(list[0].pseudo, c.pseudo) << c.members;
    EXPECT_EQ(list[0].rtl, c.rtl) << c.members;
    EXPECT_EQ(list[0].name, c.name) << c.members;
  }
}

// Only the first "name" and the first "languages" are looked at, so the later array does no harm.
// The entries inside "languages" are walked one by one instead: both "a" objects are kept, while
// "b" and "c" are skipped because they are no objects.
TEST(LanguageList, TheFirstMemberOfANameCounts) {
  std::string code;
  std::vector<Language> list = Read(
      R"({"default": 5, "languages": {"a": {"name": "A", "name": "B"}, "b": "skip", "c": 1, "a": {}}, "languages": []})",
      &code);
  EXPECT_EQ(code, "en");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "A");
  EXPECT_EQ(list[1].code, "a");
  EXPECT_EQ(list[1].name, "a");
  Read(R"({"default": "zz", "languages": {}})", &code);
  EXPECT_EQ(code, "zz");
}

// A first "languages" of the wrong type hides a later correct one. In the last case "x" is already
// read when the missing comma is found, yet it must not reach the caller's list.
TEST(LanguageList, FailuresLeaveTheListAlone) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"languages": []})", "missing \"languages\" object"},
      {R"({"languages": [], "languages": {}})", "missing \"languages\" object"},
      {R"([{"languages": {}}])", "missing \"languages\" object"},
      {R"({"default": "de"})", "missing \"languages\" object"},
      {"{\"languages\": {\n\"x\": {} \"y\": {}}}", "expected ',' or '}' at line 2"},
  };
  for (const Case& c : cases) {
    // Both outputs hold a marker beforehand, so a partial write or a clearing before the error is
    // noticed.
    std::vector<Language> languages(1);
    languages[0].code = "kept";
    std::string code = "kept", error;
    EXPECT_FALSE(ReadLanguageList(c.text, languages, code, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_EQ(languages[0].code, "kept");
    EXPECT_EQ(code, "kept");
  }
}

}  // namespace
}  // namespace ivn::i18n
