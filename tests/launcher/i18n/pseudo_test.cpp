// The pseudo languages' styles: the accented, fullwidth and right-to-left
// rewrites, the markup they keep, the choice by style, and the launcher's own
// catalogs shown in each pseudo language.
#include "launcher/i18n/pseudo.h"

#include <gtest/gtest.h>

#include <regex>

#include "launcher/i18n/format.h"
#include "launcher/i18n/i18n.h"
#include "tests/launcher/i18n/i18n_fixture.h"

namespace ivn::i18n {
namespace {

// String macros rather than constants, so that the compiler joins them to the literals beside
// them. The three marks are the Unicode right-to-left mark, right-to-left override and pop
// directional formatting, all invisible when printed, so a failed comparison is best read from the
// escapes.
#define RLM "\u200F"
#define RLO "\u202E"
#define PDF "\u202C"
#define CJK_END "\u30FB\u6F22\u5B57\u304B\u306A\u3011"

struct StyleCase {
  std::string text;
  std::string result;
};

// The padding is three tildes for ten letters, rounded up: "Hello" has 5 letters, and (3 * 5 + 9)
// / 10 gives 2. Letters without an accented form, such as the H, still count. Text without counted
// letters gets neither the space nor the tildes, which is why "42 %!" is only bracketed.
TEST(PseudoAccented, AccentsLettersCountsThemAndKeepsMarkup) {
  const StyleCase cases[] = {
      {"Hello", "[H\u00E9ll\u00F6 ~~]"},
      {"", "[]"},
      {"YES no", "[\u00DD\u00C9S \u00F1\u00F6 ~~]"},
      {"acceinouy", "[\u00E1\u00E7\u00E7\u00E9\u00ED\u00F1\u00F6\u00FC\u00FD ~~~]"},
      {"ACEINOUY", "[\u00C1\u00C7\u00C9\u00CD\u00D1\u00D6\u00DC\u00DD ~~~]"},
      {"42 %!", "[42 %!]"},
      {"\u00E9t\u00E9", "[\u00E9t\u00E9 ~]"},  // bytes of non-ASCII letters are copied, not counted
      // Markup: entities within 10 bytes, tags, placeholders.
      {"&amp; {n}", "[&amp; {n}]"},
      {"&abcdefghi;", "[&abcdefghi;]"},  // ';' 10 bytes after '&'
      {"&abcdefghij;", "[&\u00E1b\u00E7d\u00E9fgh\u00EDj; ~~~]"},  // 11 bytes: ordinary
      {"<b>Bold</b>", "[<b>B\u00F6ld</b> ~~]"},
      {"a < b", "[\u00E1 < b ~]"},  // no '>' later: an ordinary '<'
      {"{count} left", "[{count} l\u00E9ft ~~]"},
      {"{count", "[{\u00E7\u00F6\u00FC\u00F1t ~~]"},  // no '}' later
      {"a}b{", "[\u00E1}b{ ~]"},
  };
  for (const StyleCase& c : cases) EXPECT_EQ(PseudoAccented(c.text), c.result) << c.text;
}

// ASCII letters and digits move up by 0xFEE0, so P (0x50) becomes U+FF30, and a space becomes
// U+3000. Other bytes stay, as the "!" and the accented letter show. In "{1 a" the brace never
// closes, so the text after it is rewritten like the rest.
TEST(PseudoCjk, FullwidthFrameAroundTheText) {
  const StyleCase cases[] = {
      {"Play now", "\u3010\uFF30\uFF4C\uFF41\uFF59\u3000\uFF4E\uFF4F\uFF57" CJK_END},
      {"", "\u3010" CJK_END},
      {"09 AZ az", "\u3010\uFF10\uFF19\u3000\uFF21\uFF3A\u3000\uFF41\uFF5A" CJK_END},
      {"{count} x!", "\u3010{count}\u3000\uFF58!" CJK_END},
      {"<i>&lt;\u00E9", "\u3010<i>&lt;\u00E9" CJK_END},
      {"{1 a", "\u3010{\uFF11\u3000\uFF41" CJK_END},
  };
  for (const StyleCase& c : cases) EXPECT_EQ(PseudoCjk(c.text), c.result) << c.text;
}

// The mark leads even an empty text, and each run of letters gets its own override, closed before
// markup, digits or spaces. Were a placeholder inside an override, the argument put there would be
// shown reversed as well.
TEST(PseudoRtl, LetterRunsInRightToLeftOverrides) {
  const StyleCase cases[] = {
      {"Hi {name}!", RLM RLO "Hi" PDF " {name}!"},
      {"", RLM},
      {"ab", RLM RLO "ab" PDF},
      {"a<b>c", RLM RLO "a" PDF "<b>" RLO "c" PDF},
      {"x&amp;y", RLM RLO "x" PDF "&amp;" RLO "y" PDF},
      {"12 ab3", RLM "12 " RLO "ab" PDF "3"},
      {"a{b", RLM RLO "a" PDF "{" RLO "b" PDF},  // an unclosed brace is an ordinary byte
  };
  for (const StyleCase& c : cases) EXPECT_EQ(PseudoRtl(c.text), c.result) << c.text;
}

TEST(PseudoLocalise, ChoosesTheStyleOfAPseudoLanguage) {
  struct Case {
    bool pseudo;
    const char* style;
    std::string result;
  };
  // The pseudo flag decides first: with it off, the "cjk" style leaves the text alone. With it on,
  // a style that is neither "cjk" nor "rtl" falls back to the accented one.
  const Case cases[] = {
      {false, "cjk", "Hi"},
      {true, "cjk", "\u3010\uFF28\uFF49" CJK_END},
      {true, "rtl", RLM RLO "Hi" PDF},
      {true, "", "[H\u00ED ~]"},
      {true, "CJK", "[H\u00ED ~]"},  // compared exactly
      {true, "accented", "[H\u00ED ~]"},
  };
  for (const Case& c : cases) {
    Formatter f;
    f.current.pseudo = c.pseudo;
    f.current.pseudo_style = c.style;
    EXPECT_EQ(PseudoLocalise(f, "Hi"), c.result) << c.style;
  }
}

TEST(PseudoLocalise, FormattingRewritesTheTextNotTheArguments) {
  Formatter f;
  Catalog en;
  en.messages = {{"hello", "Hello {name}"}};
  f.catalogs.push_back(en);
  f.current.pseudo = true;
  // The text is rewritten before the argument goes in, so "Ana" keeps its plain letters and adds
  // nothing to the padding: 5 letters give 2 tildes, where 8 would give 3.
  EXPECT_EQ(FormatMessage(f, Message("hello").text("name", "Ana")), "[H\u00E9ll\u00F6 Ana ~~]");
  EXPECT_EQ(FormatMessage(f, Message("gone")), "[gone]");  // a missing key is shown as is
}

// --- The launcher's catalogs in each pseudo language ---

class PseudoCatalogs : public testing::CatalogFolder {
 protected:
  // As a member it is set once the base fixture is constructed and before the test body runs, so
  // the load() calls there find the packed catalogs.
  testing::ScopedEnv packed{"IVN_I18N_DIR", std::string(IVN_PACKED_CATALOGS)};
};

// The placeholders, tags and entities of a text, in order.
std::vector<std::string> MarkupOf(const std::string& text) {
  // Names in braces match in ASCII only, so a placeholder rewritten by mistake, say {name} to
  // {ñámé}, drops out of the list and the comparison fails. Being static, the expression is
  // compiled once.
  static const std::regex markup(R"(\{[A-Za-z0-9_]+\}|<[^>]*>|&[a-z]+;)");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), markup); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

TEST_F(PseudoCatalogs, EveryLauncherTextKeepsItsMarkup) {
  struct Case {
    const char* code;
    std::string begin, end;
  };
  const Case cases[] = {
      {"qps-ploc", "[", "]"},
      {"qps-plocm", RLM, ""},
      {"qps-cjk", "\u3010", "\u3011"},
  };
  load("en");
  // The English pairs are copied out, because the loop loads other languages and still needs these
  // sources to compare with.
  std::vector<std::pair<std::string, std::string>> english(GetState().formatter.catalogs.back().messages.begin(),
                                                           GetState().formatter.catalogs.back().messages.end());
  // With an empty or nearly empty catalog the loops below would pass without checking much.
  ASSERT_GT(english.size(), 50u);
  for (const Case& c : cases) {
    // The variable must be set before load(), which picks the language from it.
    testing::ScopedEnv code("IVN_LANG", c.code);
    load();
    ASSERT_EQ(Current().code, c.code);
    for (const auto& [key, source] : english) {
      const std::string shown = Tr(key.c_str());
      // rfind with position 0 can match only at the start, which makes it a prefix test.
      EXPECT_EQ(shown.rfind(c.begin, 0), 0u) << c.code << " " << key << ": " << shown;
      // The size is compared first because the subtraction would wrap round for a text shorter
      // than the ending. The empty ending of qps-plocm matches whatever is shown.
      EXPECT_TRUE(shown.size() >= c.end.size() && shown.compare(shown.size() - c.end.size(), c.end.size(), c.end) == 0)
          << c.code << " " << key << ": " << shown;
      EXPECT_EQ(MarkupOf(shown), MarkupOf(source)) << c.code << " " << key << ": " << shown;
    }
  }
  testing::ScopedEnv cjk("IVN_LANG", "qps-cjk");
  load();
  EXPECT_EQ(Tr("launcher.play.play"), "\u3010\uFF30\uFF4C\uFF41\uFF59" CJK_END);
  EXPECT_EQ(Format(Message("launcher.status.downloading").integer("done", 1234).integer("count", 5678)),
            "\u3010\uFF24\uFF4F\uFF57\uFF4E\uFF4C\uFF4F\uFF41\uFF44\uFF49\uFF4E\uFF47\u3000\uFF46\uFF49\uFF4C\uFF45"
            "\u30001,234\u3000\uFF4F\uFF46\u30005,678" CJK_END);
}

}  // namespace
}  // namespace ivn::i18n
