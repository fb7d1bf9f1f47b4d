// Lookup in the catalog chain, plural families and variants, missing keys,
// and the packed message form.
#include "launcher/i18n/lookup.h"

#include <gtest/gtest.h>

#include <climits>

#include "launcher/i18n/packed.h"
#include "launcher/i18n/plural.h"
#include "tests/launcher/i18n/i18n_fixture.h"

namespace ivn::i18n {
namespace {

Catalog MakeCatalog(const char* language, std::initializer_list<std::pair<const char*, const char*>> entries) {
  Catalog c;
  c.language = language;
  for (const auto& [key, text] : entries) c.messages[key] = text;
  return c;
}

std::string Selected(const Formatter& f, const Message& m) {
  const std::string* text = SelectText(f, m);
  return text ? *text : "<none>";
}

// The counts sit where the rules change. Russian 21 and 101 are PluralOne, but 11 and 111 are
// PluralMany, because the last two digits are looked at before the last one; Polish 21 is
// PluralMany. French has PluralMany for 1000000 but not for 1000001. The sign is dropped, so -1
// counts as 1 in English; INT64_MIN has no positive int64_t counterpart, and its magnitude ends in
// 08, which gives PluralMany in Russian. An empty code still gets PluralOne for 1.
TEST(PluralCategory, Families) {
  struct Case {
    const char* code;
    std::vector<int64_t> counts;
    int category;
  };
  const Case cases[] = {
      {"ru", {1, 21, 101}, PluralOne},
      {"ru", {2, 3, 4, 22}, PluralFew},
      {"ru", {5, 11, 12, 14, 111, 0}, PluralMany},
      {"pl", {1}, PluralOne},
      {"pl", {2, 22}, PluralFew},
      {"pl", {12, 5, 0, 21}, PluralMany},
      {"fr", {0, 1}, PluralOne},
      {"fr", {2, 1000001}, PluralOther},
      {"fr", {1000000, 2000000}, PluralMany},
      {"pt", {0, 1}, PluralOne},
      {"pt-BR", {0}, PluralOne},
      {"pt-PT", {0}, PluralOther},
      {"pt_pt", {1}, PluralOne},
      {"pt-PT", {1000000}, PluralMany},
      {"pt-BR", {1000000}, PluralMany},
      {"de", {1000000, 0, 2}, PluralOther},
      {"cs", {3}, PluralFew},
      {"cs", {5, 0}, PluralOther},
      {"ro", {0, 19, 101}, PluralFew},
      {"ro", {20, 120}, PluralOther},
      {"ar", {0}, PluralZero},
      {"ar", {2}, PluralTwo},
      {"ar", {103}, PluralFew},
      {"ar", {111}, PluralMany},
      {"ar", {100, 102}, PluralOther},
      {"ja", {1, 0}, PluralOther},
      {"en", {-1, 1}, PluralOne},
      {"EN_us", {1}, PluralOne},
      {"ru", {INT64_MIN}, PluralMany},
      {"", {1}, PluralOne},
  };
  for (const Case& c : cases) {
    for (int64_t n : c.counts) EXPECT_EQ(PluralCategory(c.code, n), c.category) << c.code << " " << n;
  }
}

// The base language is lower-cased and ends at the first '-' or '_', so a code that starts with a
// separator has an empty one. The region is compared without regard to case, and a further subtag
// after it makes the answer false.
TEST(PluralCategory, BaseLanguageAndRegion) {
  EXPECT_EQ(BaseLanguage("PT-br"), "pt");
  EXPECT_EQ(BaseLanguage("zh_Hant"), "zh");
  EXPECT_EQ(BaseLanguage("-x"), "");
  EXPECT_TRUE(RegionIs("pt-PT", "PT"));
  EXPECT_TRUE(RegionIs("pt_pt", "PT"));
  EXPECT_FALSE(RegionIs("pt-PT-x", "PT"));
  EXPECT_FALSE(RegionIs("pt", "PT"));
}

// googletest builds a new fixture for each test, so catalogs and remembered missing keys do not
// carry over from one test to the next.
class Lookup : public ::testing::Test {
 protected:
  Formatter f;
};

TEST_F(Lookup, PluralVariantsAreChosenPerCatalog) {
  f.catalogs = {MakeCatalog("de", {{"items", "de plain"}, {"only_one", "de one"}}),
                MakeCatalog("en", {{"items_other", "en other"}, {"items_one", "en one"}, {"other_other", "en other2"},
                            {"ru_cat", "x"}})};
  EXPECT_EQ(Selected(f, Message("items").integer("count", 5)), "de plain");  // plain in the first beats a variant later
  EXPECT_EQ(Selected(f, Message("only").integer("count", 1)), "de one");
  EXPECT_EQ(Selected(f, Message("only").integer("count", 2)), "<none>");
  EXPECT_EQ(Selected(f, Message("other").integer("count", 1)), "en other2");
  EXPECT_EQ(Selected(f, Message("items")), "de plain");
  EXPECT_EQ(Selected(f, Message("other")), "en other2");  // key_other when no count
  EXPECT_EQ(Selected(f, Message("items").text("count", "5")), "de plain");
}

TEST_F(Lookup, APlainKeyInAFallbackBeatsAVariantWithoutACount) {
  f.catalogs = {MakeCatalog("de", {{"k_other", "de other"}}), MakeCatalog("en", {{"k", "en plain"}})};
  EXPECT_EQ(Selected(f, Message("k")), "en plain");
  EXPECT_EQ(Selected(f, Message("k").integer("count", 3)), "de other");
  Arg duration;
  duration.kind = ArgDuration;
  duration.name = "count";
  duration.integer = 1;
  Message m("k");
  m.args.push_back(duration);
  EXPECT_EQ(Selected(f, m), "de other");
}

TEST_F(Lookup, OnlyTheFirstCountArgumentCounts) {
  f.catalogs = {MakeCatalog("ru", {{"n_one", "one"}, {"n_few", "few"}, {"n_many", "many"}})};
  EXPECT_EQ(Selected(f, Message("n").integer("count", 21).integer("count", 2)), "one");
  EXPECT_EQ(Selected(f, Message("n").integer("count", 2)), "few");
  f.catalogs[0].language.clear();  // an unnamed catalog takes the current language's rules
  f.current.code = "en";
  EXPECT_EQ(Selected(f, Message("n").integer("count", 21)), "<none>");
}

TEST_F(Lookup, HasKeyAcceptsVariants) {
  f.catalogs = {MakeCatalog("en", {{"a_one", "x"}, {"b_other", "y"}, {"c", "z"}, {"d_few", "w"}})};
  EXPECT_TRUE(HasKey(f, "a"));
  EXPECT_TRUE(HasKey(f, "b"));
  EXPECT_TRUE(HasKey(f, "c"));
  EXPECT_FALSE(HasKey(f, "d"));
}

// Record gets nothing but the key, so the keys are gathered in a variable outside the fixture. It
// outlives a test, which is why a test that uses it has to clear it first.
std::vector<std::string> reported;
void Record(const std::string& key) { reported.push_back(key); }

TEST_F(Lookup, MissingKeysAreReportedOnceUntilTheNextActivation) {
  reported.clear();
  ReportMissing(f, "before");  // remembered, though no handler is installed yet
  f.missingKeyHandler = Record;
  ReportMissing(f, "before");
  ReportMissing(f, "k");
  ReportMissing(f, "k");
  EXPECT_EQ(reported, (std::vector<std::string>{"k"}));
  Language de;
  de.code = "de";
  Activate(f, std::move(de), {MakeCatalog("de", {})});
  EXPECT_EQ(f.current.code, "de");
  EXPECT_TRUE(f.reportedMissing.empty());
  ReportMissing(f, "k");
  EXPECT_EQ(reported, (std::vector<std::string>{"k", "k"}));
}

// --- Packed messages ---

TEST(DecodePacked, Cases) {
  // A packed message is \x01 and the key, then for each argument \x1F, a kind letter, the name,
  // \x1E and the value. An item's parts are split by \x1D, a decimal is its number of places, ':'
  // and the number, and a nested message is escaped with \x1B.
  struct Case {
    std::string text;
    bool ok;
  };
  // Literals are split after a hex escape when the next character is itself a hex digit: "\x1Ff"
  // would be read as one escape, not as \x1F and an "f". Keep the split when adding cases.
  const Case cases[] = {
      {"\x01greeting", true},
      {"", false},
      {"greeting", false},
      {"\x01", false},
      {"\x01\x1F", false},
      {"\x01k\x1F", false},                // a trailing separator makes an empty field
      {"\x01k\x1Fs\x1Evalue", false},      // empty name
      {"\x01k\x1Fq" "a\x1Ev", false},      // unknown letter
      {"\x01k\x1Fsname", false},           // no name separator
      {"\x01k\x1Fs", false},
      {"\x01k\x1Fsn\x1E", true},           // empty value
      {"\x01k\x1F" "f" "d\x1E" "2:x", false},
      {"\x01k\x1F" "f" "d\x1E" "2", false},
      {"\x01k\x1F" "f" "d\x1E:", false},
      {"\x01k\x1Fnit\x1Eitem", false},
      {"\x01k\x1Fnit\x1E\x1Dsword", false},
      {"\x01k\x1Fnit\x1E" "a\x1D" "b\x1D" "c\x1D" "d\x1D" "e\x1D" "f", false},
      {"\x01k\x1Fmm\x1E\x1B" "Ainner", true},
      {"\x01k\x1Fmm\x1E\x1B" "Binner", false},
      {"\x01k\x1Fmm\x1E\x1B" "Ainner\x1B", false},
      {"\x01k\x1Fmm\x1Einner", false},     // unescaped text is no packed message
  };
  for (const Case& c : cases) {
    Message m;
    EXPECT_EQ(DecodePacked(c.text, m), c.ok) << ::testing::PrintToString(c.text);
  }
}

// Integers are read leniently: "42xyz" gives 42 and an empty value gives 0. A decimal keeps its
// full value beside the number of places, so nothing is rounded at this point. An item with two
// parts fills category and id and leaves the prefix empty.
TEST(DecodePacked, ArgumentsOfEveryKind) {
  Message m;
  ASSERT_TRUE(DecodePacked(std::string("\x01k\x1Fiage\x1E" "42xyz\x1Fsname\x1E" "Ana\x1F" "fpi\x1E" "2:3.14159") +
                               "\x1Fkref\x1Emenu.play\x1Ftwait\x1E-90\x1Fnthing\x1E" "item\x1Dsword\x1Fiempty\x1E",
                           m));
  EXPECT_EQ(m.keyText, "k");
  ASSERT_EQ(m.args.size(), 7u);
  EXPECT_EQ(m.args[0].kind, ArgInteger);
  EXPECT_EQ(m.args[0].name, "age");
  EXPECT_EQ(m.args[0].integer, 42);
  EXPECT_EQ(m.args[1].kind, ArgText);
  EXPECT_EQ(m.args[1].text, "Ana");
  EXPECT_EQ(m.args[2].kind, ArgDecimal);
  EXPECT_EQ(m.args[2].decimals, 2);
  EXPECT_DOUBLE_EQ(m.args[2].decimal, 3.14159);
  EXPECT_EQ(m.args[3].kind, ArgKey);
  EXPECT_EQ(m.args[3].text, "menu.play");
  EXPECT_EQ(m.args[4].kind, ArgDuration);
  EXPECT_EQ(m.args[4].integer, -90);
  EXPECT_EQ(m.args[5].kind, ArgItem);
  EXPECT_EQ(m.args[5].item.category, "item");
  EXPECT_EQ(m.args[5].item.id, "sword");
  EXPECT_EQ(m.args[5].item.prefix, "");
  EXPECT_EQ(m.args[6].integer, 0);
  // m still holds the seven arguments from above. Finding the new integer at index 0 shows that
  // decoding replaces them, and a number too large for 64 bits stops at INT64_MAX.
  ASSERT_TRUE(DecodePacked("\x01k\x1Fibig\x1E" "99999999999999999999999", m));
  EXPECT_EQ(m.args[0].integer, INT64_MAX);
  // After \x1B, a control byte is written as the character 0x40 above it: 'A' for \x01, '_' for
  // \x1F, '^' for \x1E, '[' for \x1B and ']' for \x1D. Only one level is undone; the argument's
  // text is itself a packed message.
  ASSERT_TRUE(DecodePacked("\x01k\x1Fmm\x1E\x1B" "Ainner\x1B_sx\x1B^y\x1B[\x1B]", m));
  EXPECT_EQ(m.args[0].kind, ArgPacked);
  EXPECT_EQ(m.args[0].text, "\x01inner\x1Fsx\x1Ey\x1B\x1D");
}

// Packed messages nest to a fixed depth: deeper texts do not decode.
std::string Nested(int levels) {
  // The leaf counts as a level: Nested(1) is the bare leaf, and Nested(3) wraps it twice. Each
  // round has to escape the text so far, or its separators would be taken for those of the outer
  // message.
  std::string text = "\x01leaf";
  for (int i = 1; i < levels; ++i) {
    text = "\x01k\x1Fmm\x1E" + testing::EscapePacked(text);
  }
  return text;
}

// The depth is checked when the outermost message is decoded. One level too many makes the whole
// text fail, although the inner messages would otherwise just be kept as an argument's text.
TEST(DecodePacked, NestsSixteenLevelsDeep) {
  Message m;
  EXPECT_TRUE(DecodePacked(Nested(PackedMaxDepth), m));
  EXPECT_FALSE(DecodePacked(Nested(PackedMaxDepth + 1), m));
  EXPECT_FALSE(DecodePacked(Nested(200), m));
}

}  // namespace
}  // namespace ivn::i18n
