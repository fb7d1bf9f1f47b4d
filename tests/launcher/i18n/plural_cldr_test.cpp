// The plural categories against CLDR: every integer sample of every language
// of the family table, from supplemental/plurals.json of cldr-core 48.2.0
// (tests/cldr/install.sh; IVN_CLDR_CORE_DIR names another copy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/base/env.h"
#include "launcher/i18n/json_reader.h"
#include "launcher/i18n/plural.h"
#include "tests/launcher/install/test_dir.h"

namespace ivn::i18n {
namespace {

// Finds the directory of the CLDR data. An empty variable is treated like an unset one, and the
// fallback comes from a macro that the build has to define.
std::string CldrFolder() {
  const char* dir = OV::EnvGet("IVN_CLDR_CORE_DIR");
  return dir && *dir ? dir : IVN_CLDR_CORE_DEFAULT_DIR;
}

// "@integer 0, 2~16, 100, 1c6, …" up to "@decimal": every integer, ranges and
// the c-exponent form expanded.
std::vector<int64_t> IntegerSamples(const std::string& rule) {
  // Returns an empty list for a rule without "@integer", so a category that has only decimal
  // samples adds no checks.
  std::vector<int64_t> out;
  size_t at = rule.find("@integer");
  if (at == std::string::npos) return out;
  // The 8 is the length of "@integer". In "n = 1 @integer 1 @decimal 1.0" the markers are at 6 and
  // 17, so 17 - 6 - 8 = 3 characters are taken: " 1 ". Without "@decimal" the list runs to the
  // end.
  std::string list = rule.substr(at + 8, rule.find("@decimal") == std::string::npos ? std::string::npos
                                                                                    : rule.find("@decimal") - at - 8);
  // Turns "1c6" into 1 multiplied by ten six times, 1000000; a token without 'c' is read as it is.
  auto value = [](const std::string& token) {
    size_t c = token.find('c');
    int64_t v = std::stoll(token.substr(0, c));
    if (c != std::string::npos)
      for (int e = std::stoi(token.substr(c + 1)); e > 0; --e) v *= 10;
    return v;
  };
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    std::string token = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? list.size() : comma + 1;
    token.erase(0, token.find_first_not_of(' '));
    // For an empty token find_last_not_of returns npos, and npos + 1 wraps to 0, so the erase
    // stays in range and the token stays empty.
    token.erase(token.find_last_not_of(' ') + 1);
    if (token.empty() || token[0] < '0' || token[0] > '9') continue;  // the ellipsis
    size_t tilde = token.find('~');
    if (tilde == std::string::npos) {
      out.push_back(value(token));
      continue;
    }
    // Both ends belong to the range: "2~16" adds 15 values.
    for (int64_t v = value(token.substr(0, tilde)), end = value(token.substr(tilde + 1)); v <= end; ++v) out.push_back(v);
  }
  return out;
}

// Relies on the categories being consecutive numbers from PluralZero to PluralOther. An unknown
// name gives -1, which the caller turns into a failure instead of comparing against a wrong
// category.
int CategoryByName(const std::string& name) {
  for (int c = PluralZero; c <= PluralOther; ++c)
    if (name == PluralName(c)) return c;
  return -1;
}

// Each rule key carries its category after a fixed prefix: "pluralRule-count-few" means that
// PluralCategory has to answer PluralFew for each integer sample of that rule. Without the data
// the test is skipped, while a file with an unexpected structure fails.
TEST(PluralCldr, EveryIntegerSampleOfTheFamilyTable) {
  std::string path = CldrFolder() + "/supplemental/plurals.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "cldr-core is not installed (run tests/cldr/install.sh BUILD_DIR): " << path;
  JsonNode root;
  std::string error;
  ASSERT_TRUE(ParseJson(ivntest::readFile(path), root, &error)) << error;
  const JsonNode* supplemental = root.field("supplemental");
  ASSERT_TRUE(supplemental);
  const JsonNode* version = supplemental->field("version");
  ASSERT_TRUE(version && version->field("_cldrVersion"));
  EXPECT_EQ(version->field("_cldrVersion")->text, "48");
  const JsonNode* rules = supplemental->field("plurals-type-cardinal");
  ASSERT_TRUE(rules);
  // The codes are looked up as keys of the CLDR file, so each has to exist there in this spelling.
  // "pt" and "pt-PT" are separate entries because their rules differ. A language that is not
  // listed here is not compared.
  const char* languages[] = {"fr", "hi", "bn", "pt", "pt-PT", "es", "it", "ca", "ru", "uk", "be", "pl", "cs", "sk",
                             "ro", "ar", "ja", "zh", "ko", "th", "vi", "id", "ms", "lo", "my", "km", "ur", "ta",
                             "en", "de"};
  size_t checked = 0;
  for (const char* code : languages) {
    const JsonNode* language = rules->field(code);
    ASSERT_TRUE(language) << code;
    for (const JsonField& rule : language->fields) {
      const std::string prefix = "pluralRule-count-";
      // rfind with position 0 can match only at the start of the key, which makes it a prefix
      // check; the substr below depends on it.
      ASSERT_EQ(rule.key.rfind(prefix, 0), 0u) << rule.key;
      int expected = CategoryByName(rule.key.substr(prefix.size()));
      ASSERT_GE(expected, 0) << rule.key;
      for (int64_t n : IntegerSamples(rule.value.text)) {
        EXPECT_EQ(PluralCategory(code, n), expected) << code << " " << n << " (" << rule.value.text << ")";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 500u);  // the samples were found at all
}

}  // namespace
}  // namespace ivn::i18n
