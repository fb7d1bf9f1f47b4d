// Chat commands (alias tables, chat lines, command tokens) and item names
// (affixes, patterns, fallbacks, commands as items).
#include "launcher/i18n/chat.h"

#include <gtest/gtest.h>

#include "launcher/i18n/format.h"
#include "launcher/i18n/item_name.h"
#include "launcher/i18n/lookup.h"

namespace ivn::i18n {
namespace {

using Names = std::vector<std::string>;

// Entries are assigned with operator[], so a key listed twice would keep its last text.
Catalog Make(const char* language, std::initializer_list<std::pair<const char*, const char*>> entries) {
  Catalog c;
  c.language = language;
  for (const auto& [key, text] : entries) c.messages[key] = text;
  return c;
}

// German over the default English catalog, activated as a load does it.
class ChatCommands : public ::testing::Test {
 protected:
  // Each test starts from the German chain. A test that needs other tables calls activate again,
  // which replaces them on the same formatter.
  ChatCommands() { activate("wer|w"); }

  // Puts the German catalog in front of the English one only for code "de". Any other code
  // activates English alone, and germanWho then has no effect.
  void activate(const char* germanWho, const char* code = "de") {
    // The invite text splits into einladen, Einladen, 1x, ein laden, einladen and inv. Only the
    // two plain einladen pieces end up as local names.
    Catalog de = Make("de", {{"chatcmd.name.invite", "einladen | Einladen|1x|ein laden||einladen|inv"},
                             {"chatcmd.arg.invite.player", "spieler"},
                             {"chatcmd.arg.invite.guild", ""},
                             {"name.item.sword", "Schwert"},
                             {"name.prefix.sharp", "Scharfes"},
                             {"name.item.pattern.prefix_base", "{prefix} {base}"}});
    de.messages["chatcmd.name.who"] = germanWho;
    // Some keys here are malformed and must produce no table entry: a command id that is empty or
    // has a dot, and an argument key with no dot after the command, with an empty command or with
    // an empty argument. In zap.x.y the first dot ends the command, so the argument is x.y.
    Catalog en = Make("en", {{"chatcmd.name.who", "who|w"},
                             {"chatcmd.name.invite", "invite|inv"},
                             {"chatcmd.name.zap", "zap"},
                             {"chatcmd.name.", "empty"},
                             {"chatcmd.name.a.b", "dotted"},
                             {"chatcmd.arg.invite.player", "player|p"},
                             {"chatcmd.arg.invite.guild", "guild"},
                             {"chatcmd.arg.who.player", "player"},
                             {"chatcmd.arg.zap.x.y", "xy"},
                             {"chatcmd.arg.zap", "no dot"},
                             {"chatcmd.arg..lead", "dot first"},
                             {"chatcmd.arg.zap.", "dot last"},
                             {"name.item.sword", "Sword"},
                             {"name.item.axe", "Axe"},
                             {"name.prefix.sharp", "Sharp"},
                             {"name.suffix.fire", "of Fire"},
                             {"name.suffix.ice", "Icy"},
                             {"name.item.pattern.base_suffix", "{base} {suffix}"},
                             {"name.item.pattern.prefix_base", "{prefix}-{base}"}});
    // Order matters: texts are looked up from the front, while command ids and source aliases come
    // from the last catalog.
    std::vector<Catalog> chain;
    if (std::string(code) == "de") chain.push_back(std::move(de));
    chain.push_back(std::move(en));
    Language language;
    language.code = code;
    Activate(f, std::move(language), std::move(chain));
  }
  std::string line(const std::string& text) { return LocaliseChatLine(f, text); }

  Formatter f;
};

TEST_F(ChatCommands, TablesComeFromTheLastCatalogWithValidLocalNames) {
  // Five chatcmd.name keys give three commands, sorted by id. The tests index the table by that
  // order: 0 is invite, 1 is who, 2 is zap.
  ASSERT_EQ(f.commands.size(), 3u);
  EXPECT_EQ(f.commands[0].id, "invite");
  EXPECT_EQ(f.commands[0].aliases, (Names{"invite", "inv"}));
  // Capitals, a leading digit and a space fail the name rules; a source alias
  // is left out; a name given twice stays twice.
  EXPECT_EQ(f.commands[0].localAliases, (Names{"einladen", "einladen"}));
  EXPECT_EQ(f.commands[1].id, "who");
  EXPECT_EQ(f.commands[1].aliases, (Names{"who", "w"}));
  // Of "wer|w" only wer stays, because w is already an alias in the English text.
  EXPECT_EQ(f.commands[1].localAliases, (Names{"wer"}));
  EXPECT_EQ(f.commands[2].id, "zap");
  EXPECT_EQ(f.commands[2].localAliases, (Names{}));  // no German text: the English one, all source aliases

  // Arguments sort by command and then by argument name, so index 0 is invite.guild although the
  // player key is listed first.
  ASSERT_EQ(f.commandArgs.size(), 4u);
  const std::pair<const char*, const char*> order[] = {{"invite", "guild"}, {"invite", "player"}, {"who", "player"},
                                                       {"zap", "x.y"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.commandArgs[i].command, order[i].first) << i;
    EXPECT_EQ(f.commandArgs[i].arg, order[i].second) << i;
  }
  EXPECT_EQ(f.commandArgs[1].aliases, (Names{"player", "p"}));
  EXPECT_EQ(f.commandArgs[1].localAliases, (Names{"spieler"}));
  EXPECT_EQ(f.commandArgs[0].localAliases, (Names{}));  // the German text is empty
}

TEST_F(ChatCommands, LinesShowTheActiveLanguagesNames) {
  struct Case {
    const char* line;
    const char* shown;
  };
  // A command typed by its id shows the first local name. Typed by another alias it shows the last
  // one, but only if there are at least two. The words after it are replaced where they match an
  // argument alias of that same command, with brackets, bars and repeated spaces left as they
  // were.
  const Case cases[] = {
      {"/who", "/wer"},
      {"/w", "/w"},  // an alias, and fewer than two local names: as typed
      {"/who is there", "/wer is there"},
      {"/invite player [player] |player| p other", "/einladen spieler [spieler] |spieler| spieler other"},
      {"/invite  player", "/einladen  spieler"},
      {"/who player", "/wer player"},  // the who command's argument has no German name
      {"/inv guild", "/einladen guild"},  // an alias, two local names: the last
      {"/zap", "/zap"},
      {"/#guild hello", "/#guild hello"},
      {"/", "/"},
      {"/ who", "/ who"},
      {"who", "who"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(line(c.line), c.shown) << c.line;
  // Lines such as "/#guild hello", "/" and "/ who" are not taken as commands at all, so they
  // report no missing key either.
  EXPECT_TRUE(f.reportedMissing.empty());
}

TEST_F(ChatCommands, TwoLocalNamesMakeAnAliasShowTheLast) {
  // The w is dropped as a source alias, which leaves wer and wr: /who takes the first and /w the
  // last.
  activate("wer|w|wr");
  EXPECT_EQ(f.commands[1].localAliases, (Names{"wer", "wr"}));
  EXPECT_EQ(line("/w"), "/wr");
  EXPECT_EQ(line("/who"), "/wer");
}

TEST_F(ChatCommands, AnUnknownCommandIsReportedOnceAndKept) {
  std::vector<std::string> reported;
  // The handler lambda captures nothing, so it reaches the local vector through this static
  // pointer, which must be set before the first line is localised.
  static std::vector<std::string>* sink = nullptr;
  sink = &reported;
  f.missingKeyHandler = [](const std::string& key) { sink->push_back(key); };
  EXPECT_EQ(line("/unknown x"), "/unknown x");
  EXPECT_EQ(line("/unknown"), "/unknown");
  // Both lines look for the same key, yet the handler runs once.
  EXPECT_EQ(reported, (Names{"chatcmd.name.unknown"}));
  EXPECT_EQ(line("/wer"), "/wer");  // local names are not searched
  EXPECT_EQ(reported.back(), "chatcmd.name.wer");
}

TEST_F(ChatCommands, EveryActivationRebuildsTheTables) {
  // With English alone, the local names are read from the same text as the source aliases, so all
  // of them are filtered out and /who stays as typed.
  activate("wer|w", "qps-ploc");  // a pseudo language: the default catalog alone
  EXPECT_EQ(f.commands[1].localAliases, (Names{}));
  EXPECT_EQ(line("/who"), "/who");
  // An empty chain has no last catalog to read commands from, and the old entries must not survive
  // it.
  Activate(f, Language(), {});
  EXPECT_TRUE(f.commands.empty());
  EXPECT_TRUE(f.commandArgs.empty());
}

TEST_F(ChatCommands, CommandTokensInCatalogTexts) {
  // Index 0 is the German catalog. A text added after activation is found because messages are
  // read from the catalogs at lookup; only the command tables are built ahead.
  f.catalogs[0].messages["help"] = "Type {cmd:/who} or {cmd:/invite player}";
  EXPECT_EQ(FormatMessage(f, Message("help")), "Type /wer or /einladen spieler");
}

// Pieces that are empty after trimming are dropped, so "||a|| |b|" gives a and b. Spaces inside a
// piece stay; the name rules are applied later, when the tables are built.
TEST(SplitAliases, CutsAtBarsAndTrimsSpaces) {
  struct Case {
    const char* text;
    Names pieces;
  };
  const Case cases[] = {
      {"who|w", {"who", "w"}},
      {"  who  |  w ", {"who", "w"}},
      {"||a|| |b|", {"a", "b"}},
      {"\twho", {"\twho"}},  // only spaces are trimmed
      {"", {}},
      {"a b", {"a b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitAliases(c.text), c.pieces) << c.text;
}

// --- Item names ---

TEST_F(ChatCommands, ItemNamesJoinAffixesByThePattern) {
  // English only, so the hyphen in its prefix_base pattern shows when a pattern was used and the
  // spaces show when none was found.
  activate("wer|w", "en");
  struct Case {
    Item item;
    const char* name;
    const char* reported;  // the last key reported, if any
  };
  // The five strings are the kind, id, prefix, suffix and fallback. English has no
  // prefix_base_suffix pattern, so those parts are joined by spaces and the pattern key is
  // reported. An unknown word is reported too; the fallback then replaces the whole name, and
  // without one the raw word is used in its place.
  const Case cases[] = {
      {{"item", "sword", "", "", ""}, "Sword", nullptr},
      {{"item", "sword", "sharp", "", ""}, "Sharp-Sword", nullptr},
      {{"item", "sword", "", "fire", ""}, "Sword of Fire", nullptr},
      {{"item", "sword", "ice", "", ""}, "Icy-Sword", nullptr},  // a prefix found on the suffix side
      {{"item", "sword", "sharp", "fire", ""}, "Sharp Sword of Fire", "name.item.pattern.prefix_base_suffix"},
      {{"item", "sword", "dull", "", ""}, "dull-Sword", "name.prefix.dull"},
      {{"item", "sword", "dull", "", "Old blade"}, "Old blade", "name.prefix.dull"},
      {{"item", "bow", "", "", "Bow?"}, "Bow?", "name.item.bow"},
      {{"item", "bow", "", "", ""}, "bow", "name.item.bow"},
      {{"item", "bow", "", "fire", ""}, "bow of Fire", "name.item.bow"},
      {{"", "sword", "", "", "fb"}, "fb", nullptr},
      {{"item", "", "", "", "fb"}, "fb", nullptr},
  };
  for (const Case& c : cases) {
    // Keys from the row before would break the check for an empty list.
    f.reportedMissing.clear();
    EXPECT_EQ(ItemName(f, c.item), c.name) << c.item.id << "/" << c.item.prefix << "/" << c.item.suffix;
    // In the second branch back() is evaluated only when the expectation fails, which is when the
    // list has an element.
    if (c.reported)
      EXPECT_EQ(f.reportedMissing.empty() ? "" : f.reportedMissing.back(), c.reported) << c.item.prefix;
    else
      EXPECT_TRUE(f.reportedMissing.empty()) << c.item.id << ": " << f.reportedMissing.back();
  }
}

TEST_F(ChatCommands, ItemNamesInTheActiveLanguage) {
  // The German pattern with a space wins over the English one with a hyphen.
  EXPECT_EQ(ItemName(f, {"item", "sword", "sharp", "", ""}), "Scharfes Schwert");
  // German lacks the axe, the suffix and the pattern, so each of them falls back to English
  // separately.
  EXPECT_EQ(ItemName(f, {"item", "axe", "", "fire", ""}), "Axe of Fire");
  Message m("got");
  Arg arg;
  arg.kind = ArgItem;
  // This is the placeholder the argument fills, {item} in the text below, not part of the item.
  arg.name = "item";
  arg.item = {"item", "sword", "sharp", "", ""};
  m.args.push_back(arg);
  f.catalogs[0].messages["got"] = "Du hast: {item}";
  EXPECT_EQ(FormatMessage(f, m), "Du hast: Scharfes Schwert");
}

TEST_F(ChatCommands, CommandItemsAreChatLines) {
  struct Case {
    Item item;
    const char* name;
  };
  // A known id goes through the chat line and comes out localised. For an unknown id the fallback,
  // if there is one, gets the slash instead. With an empty id the fallback is returned bare.
  const Case cases[] = {
      {{"cmd", "who", "", "", ""}, "/wer"},
      {{"cmd", "w", "", "", ""}, "/w"},  // by id only: an alias is no command id
      {{"cmd", "w", "", "", "help"}, "/help"},
      {{"cmd", "gone", "", "", ""}, "/gone"},
      {{"cmd", "", "", "", "fb"}, "fb"},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemName(f, c.item), c.name) << c.item.id;
  // Unknown command items stay silent, unlike an unknown command typed in a chat line.
  EXPECT_TRUE(f.reportedMissing.empty());
}

TEST_F(ChatCommands, PseudoLanguagesRewriteItemWords) {
  activate("wer|w", "qps-ploc");
  // Set by hand because activate fills in only the language code.
  f.current.pseudo = true;
  // Each word is rewritten in brackets of its own, and the pattern adds the outer pair while its
  // placeholders stay intact. The fallback in the next check is not a catalog text and stays
  // unchanged.
  EXPECT_EQ(ItemName(f, {"item", "sword", "sharp", "", ""}), "[[Shárp ~~]-[Swörd ~~]]");
  EXPECT_EQ(ItemName(f, {"item", "bow", "", "", "Bow?"}), "Bow?");
}

}  // namespace
}  // namespace ivn::i18n
