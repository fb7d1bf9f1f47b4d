// Text direction: the code point classes, the isolates around arguments and
// left-to-right runs, and right-to-left formatting end to end, with the visual
// order checked by FriBidi.
#include "launcher/i18n/bidi.h"

#include <fribidi.h>
#include <gtest/gtest.h>

#include <cctype>

#include "launcher/i18n/format.h"
#include "launcher/i18n/i18n.h"
#include "tests/launcher/i18n/i18n_fixture.h"

namespace ivn::i18n {
namespace {

// Macros and not constants, because only literals join with the literals beside them, as in RLI
// "42" PDI.
#define LRI "\u2066"
#define RLI "\u2067"
#define FSI "\u2068"
#define PDI "\u2069"
#define RLM "\u200F"

struct ClassCase {
  std::string text;
  bool expected;
};

// Letters of right-to-left scripts count, and so do the controls that set that direction; their
// left-to-right counterparts don't. The code points come in pairs at the edges of the ranges, such
// as U+08FF inside and U+0900 outside. Broken UTF-8 is no error: a lead byte without its
// continuation is read as the code point of the same value, so it must not be taken for the start
// of a Hebrew letter.
TEST(TextClasses, HasRtl) {
  const ClassCase cases[] = {
      {"", false},
      {"abc 123", false},
      {RLM, true},
      {"\u202B", true},
      {"\u202E", true},
      {RLI, true},
      {LRI, false},
      {"\u200E", false},
      {"\u0590", true},
      {"\u058F", false},  // Armenian, just below the block
      {"x \u05D0", true},
      {"\u0627", true},
      {"\u08FF", true},
      {"\u0900", false},
      {"\uFB1D", true},
      {"\uFDFF", true},
      {"\uFE70", true},
      {"\uFEFF", false},
      {"\U00010800", true},
      {"\U0001E800", true},
      {"\U0001F000", false},
      {"\xD7", false},          // a lead cut off by the end is the code point U+00D7
      {"\xD7\x90", true},       // U+05D0
      {"\xD7\x41", false},      // no continuation: U+00D7, then A
      {"\xE2\x80", false},      // RLM cut short
  };
  // PrintToString makes the invisible marks and broken bytes readable in a failure message.
  for (const ClassCase& c : cases) EXPECT_EQ(HasRtl(c.text), c.expected) << ::testing::PrintToString(c.text);
}

// Strong means that a character can set the direction of a text by itself. Digits, punctuation,
// vowel marks and isolates can't, while the direction marks U+200E, U+200F and U+061C can,
// although nothing of them is visible.
TEST(TextClasses, HasStrong) {
  const ClassCase cases[] = {
      {"a", true},
      {"Z", true},
      {"0123456789 ,.!?-+%()", false},
      {"", false},
      {"\u00BF", false},
      {"\u00C0", true},
      {"\u00D7", false},
      {"\u00F7", false},
      {"\u00DF", true},
      {"\u200E", true},
      {RLM, true},
      {"\u061C", true},
      {"\u0627", true},
      {"\u05D0", true},
      {"\u05BE", true},
      {"\u0591", false},  // a Hebrew point
      {"\u0660\u0669", false},  // Arabic-Indic digits
      {"\u064B", false},  // an Arabic vowel mark
      {"\u06D4", false},
      {"\u0710", true},
      {"\u08CA", false},
      {"\u2013\u2066\u2069", false},
      {"\u3001", false},
      {"\u3042", true},
      {"\uFF01", false},
      {"\uFF21", true},
      {"\xD8", true},       // cut off by the end: the code point U+00D8, a letter
      {"\xD7", false},
      {"\xC0\x80", true},   // C0 starts no sequence: the code point U+00C0
      {"\xE0\x80\x80", false},  // lenient: an overlong form is read as U+0000
  };
  for (const ClassCase& c : cases) EXPECT_EQ(HasStrong(c.text), c.expected) << ::testing::PrintToString(c.text);
}

// Differs from HasStrong on the direction marks: they are strong but no letters, so U+200F and
// U+061C give false here and true there.
TEST(TextClasses, HasLetters) {
  const ClassCase cases[] = {
      {"\u00DF", true},
      {"\u0661\u0662\u0663", false},
      {"\u0660\u0669", false},
      {"\u061C", false},
      {"\u0627", true},
      {"5 + 5 = 10", false},
      {"x", true},
      {RLM "\u2066", false},
      {"\u3000\u3001", false},
      {"\u4E00", true},
      {"\uFF10", false},
      {"\uFF21", true},
      {"\u00D7\u00F7", false},
      {"", false},
  };
  for (const ClassCase& c : cases) EXPECT_EQ(HasLetters(c.text), c.expected) << ::testing::PrintToString(c.text);
}

// The rtl field is the direction of the language around the argument, not that of the text itself.
struct IsolateCase {
  std::string text;
  bool rtl;
  std::string result;
};

// FSI takes its direction from the first strong character and falls back to left to right if there
// is none. In a right-to-left language such a text, like "42", therefore gets RLI. Characters
// inside nested isolates don't count in that search: with "Ana" isolated and " 7" after it only
// the 7 is left, so RLI is chosen. Empty text stays empty, so no stray pair of controls is added.
TEST(Isolates, IsolateArgRunsRightToLeftWithoutAStrongCharacter) {
  const IsolateCase cases[] = {
      {"42", true, RLI "42" PDI},
      {"Ana", true, FSI "Ana" PDI},
      {"\u0627\u0644", true, FSI "\u0627\u0644" PDI},
      {LRI "Ana" PDI " 7", true, RLI LRI "Ana" PDI " 7" PDI},  // letters only inside nested isolates
      {FSI LRI "a" PDI PDI, true, RLI FSI LRI "a" PDI PDI PDI},
      {PDI "a", true, FSI PDI "a" PDI},  // an unmatched PDI keeps the depth at 0
      {LRI "1" PDI "a", true, FSI LRI "1" PDI "a" PDI},
      {"42", false, FSI "42" PDI},
      {"Ana", false, FSI "Ana" PDI},
      {"", true, ""},
      {"", false, ""},
  };
  for (const IsolateCase& c : cases)
    EXPECT_EQ(IsolateArg(c.text, c.rtl), c.result) << ::testing::PrintToString(c.text) << " rtl=" << c.rtl;
  // This one has no direction argument and uses FSI.
  EXPECT_EQ(IsolateFirstStrong("x"), FSI "x" PDI);
  EXPECT_EQ(IsolateFirstStrong(""), "");
}

// Where text and result are equal, nothing in the text may be isolated.
struct RunCase {
  std::string text;
  std::string result;
};

TEST(Isolates, LtrRunsAreSignedNumbersAndCommandsAtWordStarts) {
  // A number needs a sign directly before a digit, and a word start before the sign: the start of
  // the text, a space, an opening bracket or quote, or the end of a tag. It may hold separators
  // between digits and one percent sign, so "-5." leaves the full stop outside and "-1.5%%" the
  // second percent sign. A command needs a letter or "#" after the slash, which is why "/1" and "/
  // x" stay as they are.
  const RunCase cases[] = {
      // Numbers: only signed ones, at a word start.
      {"\u0642\u064A\u0645\u0629 -5% \u0627\u0644\u064A\u0648\u0645",
       "\u0642\u064A\u0645\u0629 " LRI "-5%" PDI " \u0627\u0644\u064A\u0648\u0645"},
      {"\u0639\u062F\u062F 5", "\u0639\u062F\u062F 5"},
      {"\u0628-5", "\u0628-5"},  // no word start
      {"(+1,000.50)", "(" LRI "+1,000.50" PDI ")"},
      {"\u22123", LRI "\u22123" PDI},
      {"\"-1\" >+2", "\"" LRI "-1" PDI "\" >" LRI "+2" PDI},
      {"- 5", "- 5"},
      {"-5.", LRI "-5" PDI "."},
      {"-5,x", LRI "-5" PDI ",x"},
      {"-1.5%%", LRI "-1.5%" PDI "%"},
      {"-", "-"},
      // Commands: printable runs with single spaces, escaped tags, trailing punctuation left out.
      {"/invite &lt;name&gt;.", LRI "/invite &lt;name&gt;" PDI "."},
      {"/who is there?", LRI "/who is there" PDI "?"},
      {"\u0627\u0643\u062A\u0628 /who {name}", "\u0627\u0643\u062A\u0628 " LRI "/who" PDI " {name}"},
      {"/w</b>", LRI "/w" PDI "</b>"},
      {"/#guild", LRI "/#guild" PDI},
      {"/who  two", LRI "/who" PDI "  two"},
      {"/who ", LRI "/who" PDI " "},
      // Markup is never entered, and ends a command.
      {"<a href=\"/news\">-5</a>", "<a href=\"/news\">" LRI "-5" PDI "</a>"},
      {"<img src=\"/a.png\"/>", "<img src=\"/a.png\"/>"},
      {"/who <b>x</b>", LRI "/who" PDI " <b>x</b>"},
      {"/who<br/>", LRI "/who" PDI "<br/>"},
      {"<!-- /who -->/a", "<!-- /who -->" LRI "/a" PDI},
      {"/a <3", LRI "/a <3" PDI},  // no tag: a '<' and a digit
      {"<a href=\"/x", "<a href=\"" LRI "/x" PDI},  // no tag: never closed
      {"/a &amp; b", LRI "/a" PDI " &amp; b"},
      {"/a&lt;b&gt;", LRI "/a&lt;b&gt;" PDI},
      {"/x &lt;n&gt;&lt;m&gt;)", LRI "/x &lt;n&gt;&lt;m&gt;" PDI ")"},
      {"/a!?.", LRI "/a" PDI "!?."},
      {"/ab(c)", LRI "/ab(c" PDI ")"},
      {"/a\u0627", LRI "/a" PDI "\u0627"},
      {"(/who)", "(" LRI "/who" PDI ")"},
      {"/ x", "/ x"},
      {"/1", "/1"},
      {"a/who", "a/who"},
      {"/", "/"},
      {"", ""},
  };
  for (const RunCase& c : cases) EXPECT_EQ(IsolateLtrRuns(c.text), c.result) << ::testing::PrintToString(c.text);
}

// Measures an escaped tag that starts exactly at the position, both escapes included: 4 + 4 + 4 =
// 12 for "name". Zero means that none starts there, whether the name is empty, holds a hyphen or
// isn't closed. A position at or past the end gives zero as well and must not read beyond the
// text.
TEST(Isolates, EscapedTagLength) {
  struct Case {
    std::string text;
    size_t position, length;
  };
  const Case cases[] = {
      {"&lt;name&gt;", 0, 12},
      {"x&lt;a_1#&gt;y", 1, 12},
      {"&lt;A9&gt;", 0, 10},
      {"&lt;&gt;", 0, 0},
      {"&lt;a-b&gt;", 0, 0},
      {"&lt;name", 0, 0},
      {"&lt;name&gt", 0, 0},
      {"&amp;", 0, 0},
      {"&lt;a&gt;", 1, 0},
      {"&lt;a&gt;", 9, 0},
      {"&lt;a&gt;", 40, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedTagLength(c.text, c.position), c.length) << c.text << " @" << c.position;
}

// --- Right-to-left formatting end to end ---

// Visual order by FriBidi (levels and line reordering, no shaping), without
// the invisible direction marks and isolates.
std::string Visual(const std::string& logical, FriBidiParType direction, FriBidiParType* resolved = nullptr) {
  // A code point takes at least one byte in UTF-8, so the byte count is always room enough; the
  // length returned below is the number really used.
  std::vector<FriBidiChar> text(logical.size() + 1);
  const FriBidiStrIndex length =
      fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, logical.data(), FriBidiStrIndex(logical.size()), text.data());
  const size_t n = size_t(length);
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n);
  // The order is fixed: bracket types are worked out from the character types, and the levels from
  // both.
  fribidi_get_bidi_types(text.data(), length, types.data());
  fribidi_get_bracket_types(text.data(), length, types.data(), brackets.data());
  // The direction goes in and comes out: FRIBIDI_PAR_ON asks for it to be found from the text, and
  // the result is written back.
  EXPECT_TRUE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()));
  // Reorders the text in place, so from here on it holds the characters from left to right as
  // displayed.
  EXPECT_TRUE(fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), length, 0, direction, levels.data(),
                                   text.data(), nullptr));
  if (resolved) *resolved = direction;
  std::vector<FriBidiChar> shown;
  for (size_t i = 0; i < n; ++i) {
    const FriBidiChar c = text[i];
    // Dropped only now, after the reordering, because the marks and isolates decide the levels.
    if (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
    shown.push_back(c);
  }
  // Four bytes is the most that UTF-8 needs for a code point, with one more for the end. The
  // resize below cuts the string to the bytes written.
  std::string out(shown.size() * 4 + 1, '\0');
  out.resize(size_t(fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, shown.data(), FriBidiStrIndex(shown.size()),
                                               out.data())));
  return out;
}

// Formats with a Formatter filled by hand, one Arabic catalog and no files, so that a test can
// switch f.current.rtl and compare the same message in both directions.
class RightToLeft : public ::testing::Test {
 protected:
  RightToLeft() {
    Catalog ar;
    ar.language = "ar";
    ar.messages = {
        {"pair", "{a} {b}"},
        {"hello", "\u0645\u0631\u062D\u0628\u0627 {name}!"},
        {"change", "\u0627\u0644\u062A\u063A\u064A\u064A\u0631 {n}"},
        {"rate", "\u0627\u0644\u062A\u063A\u064A\u064A\u0631 -5% \u0627\u0644\u064A\u0648\u0645"},
        {"amount", "\u0627\u0644\u0645\u0628\u0644\u063A (+1,000.50) \u0641\u0642\u0637"},
        {"type", "\u0627\u0643\u062A\u0628 {cmd:/who} \u0627\u0644\u0622\u0646"},
    };
    f.catalogs.push_back(ar);
    f.current.code = "ar";
    f.current.rtl = true;
  }
  std::string format(const Message& m) { return FormatMessage(f, m); }
  Formatter f;
};

TEST_F(RightToLeft, ALatinPatternGetsTheRightToLeftMark) {
  const Message pair = Message("pair").text("a", "Ana").text("b", "Bob");
  // Only the mark is added in front; there is no Arabic text around the names, and they get no
  // isolates.
  EXPECT_EQ(format(pair), RLM "Ana Bob");
  // The mark makes the paragraph right to left; the words stay one run.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  EXPECT_EQ(Visual(format(pair), FRIBIDI_PAR_ON, &direction), "Ana Bob");
  EXPECT_EQ(direction, FRIBIDI_PAR_RTL);
  // Same message with the flag off: no mark, and the paragraph resolves to left to right.
  f.current.rtl = false;
  EXPECT_EQ(format(pair), "Ana Bob");
  EXPECT_EQ(Visual(format(pair), FRIBIDI_PAR_ON, &direction), "Ana Bob");
  EXPECT_EQ(direction, FRIBIDI_PAR_LTR);
  // Numbers alone substitute no letters: no mark.
  f.current.rtl = true;
  EXPECT_EQ(format(Message("pair").integer("a", 1).integer("b", 2)), "1 2");
}

TEST_F(RightToLeft, ALatinNameInAnArabicSentenceIsIsolated) {
  const std::string shown = format(Message("hello").text("name", "Ana Maria"));
  EXPECT_EQ(shown, "\u0645\u0631\u062D\u0628\u0627 " FSI "Ana Maria" PDI "!");
  // Visual lists characters from left to right, so the Arabic word comes out reversed and the "!"
  // that ends the sentence stands first. The name keeps its own order.
  EXPECT_EQ(Visual(shown, FRIBIDI_PAR_RTL), "!Ana Maria \u0627\u0628\u062D\u0631\u0645");
}

TEST_F(RightToLeft, SignedArgumentsAreIsolatedUnsignedOnesAreNot) {
  // The sign is what could move to the wrong side of the number, so a plain 5 goes in without an
  // isolate.
  EXPECT_EQ(format(Message("change").integer("n", -5)), "\u0627\u0644\u062A\u063A\u064A\u064A\u0631 " FSI "-5" PDI);
  EXPECT_EQ(format(Message("change").integer("n", 5)), "\u0627\u0644\u062A\u063A\u064A\u064A\u0631 5");
  EXPECT_EQ(Visual(format(Message("change").integer("n", -5)), FRIBIDI_PAR_RTL),
            "-5 \u0631\u064A\u064A\u063A\u062A\u0644\u0627");
}

TEST_F(RightToLeft, NumbersInTheCatalogTextReadAsWritten) {
  const std::string rate = format(Message("rate"));
  // This number is part of the catalog text and no argument, so the formatter must find the run in
  // the pattern itself.
  EXPECT_NE(rate.find(LRI "-5%" PDI), std::string::npos) << rate;
  EXPECT_NE(Visual(rate, FRIBIDI_PAR_RTL).find(" -5% "), std::string::npos) << Visual(rate, FRIBIDI_PAR_RTL);
  // Without the isolate the sign would stand on the other side of the number.
  EXPECT_EQ(Visual(f.catalogs[0].messages["rate"], FRIBIDI_PAR_RTL).find(" -5% "), std::string::npos);

  const std::string amount = format(Message("amount"));
  // The brackets stay outside the isolate, so they still follow the direction of the sentence.
  EXPECT_NE(amount.find("(" LRI "+1,000.50" PDI ")"), std::string::npos) << amount;
  EXPECT_NE(Visual(amount, FRIBIDI_PAR_RTL).find("+1,000.50"), std::string::npos) << Visual(amount, FRIBIDI_PAR_RTL);
  // The control again, for a number in brackets.
  EXPECT_EQ(Visual(f.catalogs[0].messages["amount"], FRIBIDI_PAR_RTL).find("+1,000.50"), std::string::npos);
}

TEST_F(RightToLeft, CommandTokensAreIsolatedInARightToLeftPattern) {
  const std::string shown = format(Message("type"));
  // The token is isolated once, as an argument with FSI. The search for commands in the pattern
  // must not wrap the same "/who" a second time with LRI.
  EXPECT_EQ(shown, "\u0627\u0643\u062A\u0628 " FSI "/who" PDI " \u0627\u0644\u0622\u0646");
  EXPECT_NE(Visual(shown, FRIBIDI_PAR_RTL).find("/who"), std::string::npos);
}

// An Arabic catalog with links, pictures and attributes (fixtures/markup): the
// tags come out byte for byte, isolates stand only in the text between them.
class RightToLeftMarkup : public testing::CatalogFolder {
 protected:
  // A member, so the variable is set before the test body calls load and stays set until the test
  // object is destroyed.
  testing::ScopedEnv fixture{"IVN_I18N_DIR", std::string(IVN_I18N_FIXTURES "/markup")};
};

// The tags of a text, naively: '<' and a letter or '/' up to the next '>'
// (enough to compare a text's tags before and after).
std::vector<std::string> Tags(const std::string& text) {
  std::vector<std::string> tags;
  // The search goes on one character after each bracket, so one that opens no tag or is never
  // closed is passed over.
  for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    // A bracket at the very end has no next character; the zero stands in for it and fails the
    // test below.
    const char next = open + 1 < text.size() ? text[open + 1] : '\0';
    // The cast is needed because isalpha is undefined for negative values, and the bytes of Arabic
    // text are negative where char is signed. A bracket before a digit, as in "/a <3", is no tag.
    if (!std::isalpha(static_cast<unsigned char>(next)) && next != '/') continue;
    // Takes the first closing bracket even inside quotes, so "markup.quoted_bracket" is cut short.
    // Both texts are cut in the same way, so the comparison still holds.
    const size_t close = text.find('>', open);
    if (close != std::string::npos) tags.push_back(text.substr(open, close + 1 - open));
  }
  return tags;
}

TEST_F(RightToLeftMarkup, TagsOfAnArabicCatalogAreNeverIsolated) {
  load("ar");
  // If another language had been loaded, the cases below would fail for a reason that has nothing
  // to do with tags.
  ASSERT_EQ(Current().code, "ar");
  struct Case {
    const char* key;
    std::string shown;
  };
  // The attributes hold the very things that are isolated in plain text, such as "-5", "(+1) /who"
  // and "/help", and must come out unchanged. In "markup.attributes" only the "-5%" after the
  // closing tag gets an isolate.
  const Case cases[] = {
      {"markup.link", "اقرأ <a href=\"/news\">الأخبار</a> اليوم"},
      {"markup.picture", "<img src=\"/images/coin.png\"/> العملات"},
      {"markup.spaced_picture", "الصورة <img src=\"/images/a b.png\" alt=\"-5\" /> هنا"},
      {"markup.attributes", "<span class=\"warn\" data-delta=\"-5\" title=\"(+1) /who\">تحذير</span> " LRI "-5%" PDI},
      {"markup.quoted_bracket", "<a title='a > /b' href=\"/x\">رابط</a>"},
      {"markup.command_in_link", "اكتب <a href=\"/help\">" LRI "/help" PDI "</a> الآن"},
      {"markup.command_before_tag", "اكتب " LRI "/who" PDI " <b>الاسم</b>"},
      {"markup.number_in_tag", "التغيير <b>" LRI "-5%" PDI "</b>"},
      {"markup.open_bracket", "اكتب " LRI "/a <3" PDI " الآن"},
  };
  // Takes the first catalog as the one that Tr reads; the lookup below stops the test if it lacks
  // a key.
  const Catalog& catalog = GetState().formatter.catalogs.front();
  for (const Case& c : cases) {
    const auto source = catalog.messages.find(c.key);
    ASSERT_NE(source, catalog.messages.end()) << c.key;
    const std::string shown = Tr(c.key);
    EXPECT_EQ(shown, c.shown) << c.key;
    // Compares with the catalog's own text as well, so an isolate inside a tag is caught even if
    // the expected string above were mistyped.
    EXPECT_EQ(Tags(shown), Tags(source->second)) << c.key;
  }
}

}  // namespace
}  // namespace ivn::i18n
