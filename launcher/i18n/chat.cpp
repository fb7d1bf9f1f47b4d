// The alias tables (names, building), then the chat line.
#include "launcher/i18n/chat.h"

#include <algorithm>

#include "launcher/i18n/alias.h"
#include "launcher/i18n/lookup.h"

namespace ivn::i18n {

// --- Names ---

std::vector<std::string> SplitAliases(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound is inclusive because substr accepts a start equal to the size. An empty text, or one
  // ending in a bar, then gives one last empty piece, which is dropped: "a | b|" yields "a" and
  // "b".
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) bar = text.size();
    std::string_view piece = text.substr(start, bar - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    start = bar + 1;
  }
  return out;
}

// Order is kept and repeats within the text are not removed, which matters because
// LocaliseChatLine picks the first or the last entry. A key without text gives an empty list, and
// callers then fall back to the id or the typed word.
std::vector<std::string> LocalAliases(const Formatter& formatter, const std::string& key,
                                      const std::vector<std::string>& aliases) {
  std::vector<std::string> out;
  const std::string* text = FindText(formatter, key);
  if (!text) return out;
  for (std::string& piece : SplitAliases(*text)) {
    if (IsValidAlias(piece) && std::find(aliases.begin(), aliases.end(), piece) == aliases.end())
      out.push_back(std::move(piece));
  }
  return out;
}

// --- Tables ---
namespace {

bool StartsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

constexpr std::string_view NamePrefix = "chatcmd.name.";
constexpr std::string_view ArgPrefix = "chatcmd.arg.";

}  // namespace

// Only keys present in the last catalog create entries; other catalogs can add local names but no
// commands. Clearing the tables invalidates the pointers FindChatCommand has handed out, so no
// match may be kept across a rebuild.
void BuildChatCommands(Formatter& formatter) {
  formatter.commands.clear();
  formatter.commandArgs.clear();
  if (formatter.catalogs.empty()) return;
  for (const auto& [key, text] : formatter.catalogs.back().messages) {
    if (StartsWith(key, NamePrefix)) {
      std::string id = key.substr(NamePrefix.size());
      if (id.empty() || id.find('.') != std::string::npos) continue;
      std::vector<std::string> aliases = SplitAliases(text);
      // The local names are compared with the aliases, so this has to run before the aliases are
      // moved into the table.
      std::vector<std::string> local = LocalAliases(formatter, key, aliases);
      formatter.commands.push_back({std::move(id), std::move(aliases), std::move(local)});
      continue;
    }
    if (!StartsWith(key, ArgPrefix)) continue;
    const std::string rest = key.substr(ArgPrefix.size());
    const size_t dot = rest.find('.');
    // The first dot parts command from argument: "give.item" becomes "give" and "item", while
    // "give", ".item" and "give." are skipped. Further dots stay in the argument name.
    if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size()) continue;
    std::vector<std::string> aliases = SplitAliases(text);
    std::vector<std::string> local = LocalAliases(formatter, key, aliases);
    formatter.commandArgs.push_back({rest.substr(0, dot), rest.substr(dot + 1), std::move(aliases), std::move(local)});
  }
  // Lookup takes the first match, so sorting by id decides which command wins when two share an
  // alias.
  std::sort(formatter.commands.begin(), formatter.commands.end(),
            [](const ChatCommand& a, const ChatCommand& b) { return a.id < b.id; });
  std::sort(formatter.commandArgs.begin(), formatter.commandArgs.end(),
            [](const ChatCommandArg& a, const ChatCommandArg& b) {
              return a.command != b.command ? a.command < b.command : a.arg < b.arg;
            });
}

ChatCommandMatch FindChatCommand(const Formatter& formatter, std::string_view word) {
  for (const ChatCommand& command : formatter.commands) {
    // Id and aliases are tested command by command, so an alias of an earlier command wins over
    // the id of a later one.
    if (command.id == word) return {&command, true};
    if (std::find(command.aliases.begin(), command.aliases.end(), word) != command.aliases.end())
      return {&command, false};
  }
  return {};
}

// --- The chat line ---
namespace {

bool SeparatesWords(char c) { return c == ' ' || c == '[' || c == ']' || c == '|'; }

// An argument word in the active language: the local name of the first
// argument of the command whose source names hold the word.
std::string ArgumentWord(const Formatter& formatter, const std::string& id, const std::string& word) {
  for (const ChatCommandArg& arg : formatter.commandArgs) {
    if (arg.command != id || std::find(arg.aliases.begin(), arg.aliases.end(), word) == arg.aliases.end()) continue;
    return arg.localAliases.empty() ? word : arg.localAliases.front();
  }
  return word;
}

}  // namespace

std::string LocaliseChatLine(Formatter& formatter, const std::string& line) {
  // The length test comes first because line[1] is read here. Plain chat and lines starting with
  // "/#" go back unchanged.
  if (line.size() < 2 || line[0] != '/' || line[1] == '#') return line;
  const size_t space = line.find(' ');
  // For "/give x" the space is at 5, so four characters are taken from position 1. For "/ x" the
  // word is empty and the line is kept.
  const std::string word = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
  if (word.empty()) return line;
  const ChatCommandMatch match = FindChatCommand(formatter, word);
  if (!match.command) {
    ReportMissing(formatter, std::string(NamePrefix) + word);
    return line;
  }
  const ChatCommand& command = *match.command;
  const std::vector<std::string>& local = command.localAliases;
  std::string out = "/";
  // An id becomes the first local name, an alias the last one if there are at least two. With
  // local names "dar|d", "/give" turns into "/dar" and its alias "/g" into "/d"; with "dar" alone,
  // "/g" stays.
  if (match.isId)
    out += local.empty() ? command.id : local.front();
  else
    out += local.size() >= 2 ? local.back() : word;
  if (space == std::string::npos) return out;
  // Starting at the space itself copies each separator as it stands, so runs of spaces and usage
  // marks such as "[a|b]" survive while "a" and "b" are looked up separately.
  for (size_t i = space; i < line.size();) {
    if (SeparatesWords(line[i])) {
      out += line[i++];
      continue;
    }
    size_t end = i;
    while (end < line.size() && !SeparatesWords(line[end])) ++end;
    out += ArgumentWord(formatter, command.id, line.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace ivn::i18n
