/*
 * Checks the language table and the lookups built on it: from code to id, from id to code, and
 * from the locale environment to the user's language. The expected table is written out in full
 * here, and several tests use it as their reference. The environment tests run in a fixture that
 * overrides four locale variables and lifts the overrides after each test. They check the chosen
 * id as well as the list of preferred languages read from the same variables.
 */
#include "engine/misc/language.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "platform/preferred_languages.h"

namespace OV {
namespace {

// One expected pair; lookup tests also use it with id 0, meaning that no language was found.
struct CodeId {
  const char* code;
  LanguageId id;
};

// The language list in the order of the English names.
constexpr CodeId MainRows[] = {
    {"af", 54}, {"sq", 28}, {"gsw", 132}, {"am", 94}, {"ar", 1}, {"hy", 43}, {"as", 77}, {"az", 44},
    {"ba", 109}, {"eu", 45}, {"be", 35}, {"bn", 69}, {"ber", 95}, {"bs", 123}, {"br", 126}, {"bg", 2},
    {"my", 85}, {"ca", 3}, {"chr", 92}, {"ny", 125}, {"zh", 4}, {"zht", 127}, {"co", 131}, {"hr", 26},
    {"cs", 5}, {"da", 6}, {"prs", 140}, {"dv", 101}, {"nl", 19}, {"bin", 102}, {"en", 9}, {"eo", 137},
    {"et", 37}, {"fo", 56}, {"fj", 138}, {"fil", 100}, {"fi", 11}, {"fr", 12}, {"fy", 98}, {"ff", 103},
    {"gd", 145}, {"gl", 86}, {"ka", 55}, {"de", 7}, {"el", 8}, {"kl", 111}, {"gn", 116}, {"gu", 71},
    {"ht", 139}, {"ha", 104}, {"haw", 117}, {"he", 13}, {"hi", 57}, {"hmn", 141}, {"hu", 14}, {"ibb", 105},
    {"is", 15}, {"ig", 112}, {"id", 33}, {"iu", 93}, {"ga", 60}, {"it", 16}, {"ja", 17}, {"jv", 142},
    {"kn", 75}, {"kr", 113}, {"ks", 96}, {"kk", 63}, {"km", 83}, {"rw", 135}, {"kok", 87}, {"ko", 18},
    {"ku", 146}, {"ky", 64}, {"lo", 84}, {"la", 118}, {"lv", 38}, {"lt", 39}, {"lb", 110}, {"mk", 47},
    {"mg", 143}, {"ms", 62}, {"ml", 76}, {"mt", 58}, {"mi", 129}, {"arn", 122}, {"mr", 78}, {"mh", 144},
    {"mni", 88}, {"moh", 124}, {"mn", 80}, {"ne", 97}, {"no", 20}, {"ii", 120}, {"oc", 130}, {"or", 72},
    {"om", 114}, {"pap", 121}, {"ps", 99}, {"fa", 41}, {"pl", 21}, {"pt", 22}, {"pa", 70}, {"qu", 107},
    {"quc", 134}, {"ro", 24}, {"rm", 23}, {"ru", 25}, {"se", 59}, {"sm", 147}, {"sa", 79}, {"sr", 148},
    {"sn", 149}, {"sd", 89}, {"si", 91}, {"sk", 27}, {"sl", 36}, {"so", 119}, {"st", 108}, {"es", 10},
    {"su", 150}, {"sw", 65}, {"sv", 29}, {"syc", 90}, {"tg", 40}, {"ta", 73}, {"tt", 68}, {"te", 74},
    {"th", 30}, {"bo", 81}, {"ti", 115}, {"ts", 49}, {"tn", 50}, {"tr", 31}, {"tk", 66}, {"uk", 34},
    {"ur", 32}, {"ug", 128}, {"uz", 67}, {"ve", 51}, {"vi", 42}, {"cy", 82}, {"wo", 136}, {"xh", 52},
    {"sah", 133}, {"yi", 61}, {"yo", 106}, {"zu", 53},
};
// nb and nn share id 20 with the main row "no". These rows come last, so the search for the first
// row with id 20 still finds "no".
constexpr CodeId ExtraRows[] = {{"ek", 255}, {"nb", 20}, {"nn", 20}};

std::string Upper(const char* text) {
  std::string s = text;
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(LanguageTable, RowsInOrderWithExtrasLast) {
  static_assert(std::size(MainRows) == 148);
  // The counts are asserted before the loops, which index both tables by them.
  ASSERT_EQ(LanguageMainRows, 148);
  ASSERT_EQ(LanguageExtraRows, 3);
  for (int i = 0; i < LanguageMainRows; ++i) {
    EXPECT_STREQ(LanguageTable[i].code, MainRows[i].code) << "row " << i;
    EXPECT_EQ(LanguageTable[i].id, MainRows[i].id) << "row " << i;
  }
  for (int i = 0; i < LanguageExtraRows; ++i) {
    const LanguageRow& row = LanguageTable[LanguageMainRows + i];
    EXPECT_STREQ(row.code, ExtraRows[i].code);
    EXPECT_EQ(row.id, ExtraRows[i].id);
  }
}

TEST(LanguageTable, CodesUniqueAndIds46And48Unused) {
  for (int i = 0; i < LanguageMainRows + LanguageExtraRows; ++i) {
    EXPECT_NE(LanguageTable[i].id, 0) << LanguageTable[i].code;
    EXPECT_NE(LanguageTable[i].id, 46) << LanguageTable[i].code;
    EXPECT_NE(LanguageTable[i].id, 48) << LanguageTable[i].code;
    // Codes are compared in upper case because the lookup ignores case; two codes differing only
    // in case would hide one another.
    for (int j = i + 1; j < LanguageMainRows + LanguageExtraRows; ++j)
      EXPECT_NE(Upper(LanguageTable[i].code), Upper(LanguageTable[j].code)) << "rows " << i << " and " << j;
  }
}

TEST(LanguageFromCode, EveryRowInAnyCaseAndWithRegion) {
  auto check = [](const CodeId& row) {
    EXPECT_EQ(LanguageFromCode(row.code), row.id) << row.code;
    EXPECT_EQ(LanguageFromCode(Upper(row.code).c_str()), row.id) << row.code;
    // XY is no region with a meaning of its own, so even zh keeps its plain id here.
    EXPECT_EQ(LanguageFromCode((std::string(row.code) + "-XY").c_str()), row.id) << row.code;
    EXPECT_EQ(LanguageFromCode((std::string(row.code) + "_XY").c_str()), row.id) << row.code;
  };
  for (const CodeId& row : MainRows) check(row);
  for (const CodeId& row : ExtraRows) check(row);
}

TEST(LanguageFromCode, LanguagePartRules) {
  // The language part ends at the first - or _ and has to match a whole code: "engl-US" does not
  // fall back to "en", and "en4" is not read as "en".
  const CodeId cases[] = {
      {"en-US", 9},       {"EN", 9},          {"pl-PL", 21},     {"pt-BR", 22},       {"nb-NO", 20},
      {"es-419", 10},     {"sr_RS", 148},     {"gsw-CH", 132},   {"fil-PH", 100},
      // Malformed: a fourth letter, a leading separator, nothing at all.
      {"english", 0},     {"engl-US", 0},     {"-en", 0},        {"_en", 0},          {"", 0},
      {nullptr, 0},       {"-", 0},
      // Parts that are not in the table.
      {"xx", 0},          {"e", 0},           {"en4", 0},        {"C", 0},            {"POSIX", 0},
  };
  // Streaming a null char pointer is undefined, so the null case prints a placeholder.
  for (const CodeId& c : cases) EXPECT_EQ(LanguageFromCode(c.code), c.id) << (c.code ? c.code : "(null)");
}

TEST(LanguageFromCode, ChineseScriptFromSubtag) {
  // A script subtag beats the region: zh-HK alone gives 127, but zh-Hans-HK gives 4. Without a
  // script, TW, HK and MO give 127, while CN, SG or nothing gives 4.
  const CodeId cases[] = {
      {"zh", 4},          {"zh-Hans-CN", 4},  {"zh-Hans-HK", 4},  {"zh-CN", 4},       {"zh-", 4},
      {"zh-SG", 4},       {"zh-Hant-TW", 127}, {"zh_TW", 127},    {"zh-HK", 127},     {"zh-MO", 127},
      {"zh-tw", 127},     {"ZH-hant", 127},    {"zh_HK", 127},    {"zht", 127},       {"zht-CN", 127},
  };
  for (const CodeId& c : cases) EXPECT_EQ(LanguageFromCode(c.code), c.id) << c.code;
}

TEST(LanguageCode, FirstRowForId) {
  struct Case {
    LanguageId id;
    const char* code;
  };
  // The null cases cover 0, the two gaps, and the ids on either side of the unused range, 151 and
  // 254.
  const Case cases[] = {
      {20, "no"}, {127, "zht"}, {4, "zh"}, {255, "ek"}, {9, "en"}, {21, "pl"},
      {150, "su"}, {0, nullptr}, {46, nullptr}, {48, nullptr}, {151, nullptr}, {254, nullptr},
  };
  for (const Case& c : cases) {
    if (c.code) EXPECT_STREQ(LanguageCode(c.id), c.code) << int(c.id);
    else EXPECT_EQ(LanguageCode(c.id), nullptr) << int(c.id);
  }
}

TEST(LanguageCode, RoundTripsThroughLanguageFromCode) {
  int known = 0;
  for (int id = 1; id <= 255; ++id) {
    const char* code = LanguageCode(LanguageId(id));
    if (!code) continue;
    ++known;
    // Works for shared ids too, because the code returned for 20 is "no", which maps back to 20.
    EXPECT_EQ(LanguageFromCode(code), id) << code;
  }
  // 150 - 2 + 1 = 149. The count also keeps the test from passing when no code is found at all.
  EXPECT_EQ(known, 149);  // ids 1-150 without 46 and 48, and 255
}

// --- Detection from the locale environment ---

constexpr const char* LocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Hides the locale variables for each test; Set gives them values until the
// next Set or the test's end.
class SystemLanguageEnv : public ::testing::Test {
 protected:
  // Starts with all four variables unset, so the locale of the machine running the tests cannot
  // affect a result.
  void SetUp() override { Set({nullptr, nullptr, nullptr, nullptr}); }
  void TearDown() override { values_.clear(); }
  // One value per variable in LocaleVariables order; null leaves it unset.
  void Set(const char* const (&values)[4]) {
    // The old overrides are lifted before new ones are made, so each new one saves the original
    // value and not that of the previous case.
    values_.clear();
    for (size_t i = 0; i < std::size(LocaleVariables); ++i)
      values_.push_back(std::make_unique<ScopedEnv>(LocaleVariables[i], values[i]));
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> values_;
};

TEST_F(SystemLanguageEnv, FirstKnownEntryWins) {
  struct Case {
    const char* values[4];  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    LanguageId id;
  };
  // The first non-empty value of LC_ALL, LC_MESSAGES and LANG decides whether LANGUAGE counts.
  // With "xx:fr_CA" and LANG en_US the locale is not C, so the list is read, xx is unknown and
  // fr_CA gives 12. With LANG set to C, or with no locale set at all, "pl" in LANGUAGE is ignored
  // and the result is 0.
  const Case cases[] = {
      {{nullptr, nullptr, nullptr, nullptr}, 0},
      {{nullptr, nullptr, nullptr, "pl_PL.UTF-8"}, 21},
      {{nullptr, nullptr, nullptr, "pl_PL.UTF-8@euro"}, 21},
      {{nullptr, nullptr, nullptr, "sr_RS@latin"}, 148},
      {{nullptr, nullptr, nullptr, "zh_TW.Big5"}, 127},
      {{nullptr, "de_DE.UTF-8", "fr_FR", "pl_PL"}, 7},
      {{nullptr, nullptr, "fr_CA.UTF-8", "pl_PL"}, 12},
      {{nullptr, "", "", "it_IT.UTF-8"}, 16},               // empty counts as unset
      {{nullptr, "xx_XX.UTF-8", nullptr, "fr_FR"}, 12},     // unknown falls through
      {{"xx:fr_CA", nullptr, nullptr, "en_US.UTF-8"}, 12},  // LANGUAGE before the locale
      {{"xx", nullptr, nullptr, "en_US.UTF-8"}, 9},
      {{"::zh_HK:", nullptr, nullptr, "en_US"}, 127},
      {{"", nullptr, nullptr, "ja_JP.UTF-8"}, 17},
      // The C locale: no language, and LANGUAGE is ignored under it.
      {{nullptr, nullptr, nullptr, "C"}, 0},
      {{nullptr, nullptr, nullptr, "POSIX"}, 0},
      {{nullptr, "C.UTF-8", nullptr, "pl_PL.UTF-8"}, 0},
      {{"pl", nullptr, nullptr, "C"}, 0},
      {{"pl", nullptr, nullptr, nullptr}, 0},
      {{nullptr, "xx_XX", "C", "fr_FR"}, 0},  // a C value masks the ones below it
  };
  for (const Case& c : cases) {
    // Replaces all four values, so nothing carries over from the previous case.
    Set(c.values);
    EXPECT_EQ(SystemLanguage(), c.id) << "LANGUAGE=" << (c.values[0] ? c.values[0] : "(unset)")
                                      << " LC_ALL=" << (c.values[1] ? c.values[1] : "(unset)")
                                      << " LC_MESSAGES=" << (c.values[2] ? c.values[2] : "(unset)")
                                      << " LANG=" << (c.values[3] ? c.values[3] : "(unset)");
  }
}

TEST_F(SystemLanguageEnv, PreferredListOrderAndCut) {
  // LC_ALL is empty, so pl_PL is the locale in force and LANGUAGE counts. Its list is split at
  // colons: the empty entry and C are dropped and "@euro" is cut off. The locale variables follow,
  // where the C value in LANG adds nothing.
  Set({"fr_CA.UTF-8::de@euro:C:pt", "", "pl_PL.UTF-8@euro", "C.UTF-8"});
  const std::vector<std::string> expected = {"fr_CA", "de", "pt", "pl_PL"};
  // The reader is passed in as a function; EnvGet sees the overrides made by Set.
  EXPECT_EQ(platform::PreferredLanguages(EnvGet), expected);

  // Without LANGUAGE the three locale variables are listed in order of precedence, all of them and
  // not just the one in force, with the encoding cut at the dot.
  Set({nullptr, "en_GB.ISO-8859-1", "nb_NO", "sv_SE"});
  const std::vector<std::string> all = {"en_GB", "nb_NO", "sv_SE"};
  EXPECT_EQ(platform::PreferredLanguages(EnvGet), all);
}

}  // namespace
}  // namespace OV
