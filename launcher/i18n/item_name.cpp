/*
 * Builds an item's displayed name from catalog texts: a base word, up to two affix words and a
 * pattern that puts them in order. ItemName hands category "cmd" to the chat commands; otherwise
 * it finds the parts through FindText and AffixText, then decides whether they suffice or the
 * item's own fallback is shown. Words and pattern pass through PseudoLocalise separately before
 * SubstituteArgs joins them. The formatter is mutable because keys without a text are recorded in
 * it by ReportMissing.
 */
#include "launcher/i18n/item_name.h"

#include "launcher/i18n/chat.h"
#include "launcher/i18n/format.h"
#include "launcher/i18n/lookup.h"
#include "launcher/i18n/pseudo.h"

namespace ivn::i18n {
namespace {

// A chat command by its id: its line in the active language, or the slash
// and the fallback (or the id) when no command has that id.
std::string CommandName(Formatter& formatter, const Item& item) {
  for (const ChatCommand& command : formatter.commands) {
    if (command.id == item.id) return LocaliseChatLine(formatter, "/" + item.id);
  }
  return "/" + (item.fallback.empty() ? item.id : item.fallback);
}

// The word an affix shows: its text, else its id; empty without an affix.
std::string AffixWord(const Formatter& formatter, const std::string& id, const std::string* text) {
  // A null text with a non-empty id means no catalog had the affix, so the raw id stands in.
  if (text) return PseudoLocalise(formatter, *text);
  return id;
}

Arg TextArg(const char* name, std::string value) {
  Arg arg;
  arg.kind = ArgText;  // kept as it is, even when it would decode as a packed message
  arg.name = name;
  arg.text = std::move(value);
  return arg;
}

const char* PatternName(bool prefix, bool suffix) {
  if (prefix && suffix) return "prefix_base_suffix";
  return prefix ? "prefix_base" : "base_suffix";
}

}  // namespace

const std::string* AffixText(Formatter& formatter, const std::string& id, const char* primary, const char* other) {
  if (id.empty()) return nullptr;
  const std::string key = std::string("name.") + primary + "." + id;
  if (const std::string* text = FindText(formatter, key)) return text;
  if (const std::string* text = FindText(formatter, std::string("name.") + other + "." + id)) return text;
  ReportMissing(formatter, key);
  return nullptr;
}

std::string ItemName(Formatter& formatter, const Item& item) {
  if (item.category.empty() || item.id.empty()) return item.fallback;
  if (item.category == "cmd") return CommandName(formatter, item);

  const std::string baseKey = "name." + item.category + "." + item.id;
  const std::string* base = FindText(formatter, baseKey);
  if (!base) ReportMissing(formatter, baseKey);
  const std::string* prefix = AffixText(formatter, item.prefix, "prefix", "suffix");
  const std::string* suffix = AffixText(formatter, item.suffix, "suffix", "prefix");

  // An affix that was not asked for counts as present. One missing part is enough to prefer the
  // fallback: with a prefix lacking a text and fallback "Old Sword", the result is "Old Sword",
  // not a mix of words and ids.
  const bool complete = base && (item.prefix.empty() || prefix) && (item.suffix.empty() || suffix);
  if (!complete && !item.fallback.empty()) return item.fallback;
  const std::string baseWord = base ? PseudoLocalise(formatter, *base) : item.id;
  if (item.prefix.empty() && item.suffix.empty()) return baseWord;

  const std::string prefixWord = AffixWord(formatter, item.prefix, prefix);
  const std::string suffixWord = AffixWord(formatter, item.suffix, suffix);
  // The ids, not the found texts, choose the pattern: a suffix alone gives
  // "name.item.pattern.base_suffix".
  const std::string patternKey =
      std::string("name.item.pattern.") + PatternName(!item.prefix.empty(), !item.suffix.empty());
  if (const std::string* pattern = FindText(formatter, patternKey)) {
    Message words(patternKey);
    words.args = {TextArg("prefix", prefixWord), TextArg("base", baseWord), TextArg("suffix", suffixWord)};
    return SubstituteArgs(formatter, PseudoLocalise(formatter, *pattern), words);
  }
  // Without a pattern the words are joined by single spaces, and an empty affix adds none.
  ReportMissing(formatter, patternKey);
  std::string joined = prefixWord;
  if (!prefixWord.empty()) joined += " ";
  joined += baseWord;
  if (!suffixWord.empty()) joined += " " + suffixWord;
  return joined;
}

}  // namespace ivn::i18n
