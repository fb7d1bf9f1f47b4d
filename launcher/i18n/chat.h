// Chat command lines shown in the player's language: the alias tables built
// from the catalogs on every activation, and the line with its command word
// and argument words replaced by the active language's names.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "launcher/i18n/state.h"

namespace ivn::i18n {

// Rebuilds formatter.commands and formatter.commandArgs from the last catalog
// of the chain and the active chain's valid local names.
void BuildChatCommands(Formatter& formatter);
// "/word args" with the command word and argument words in the active language.
std::string LocaliseChatLine(Formatter& formatter, const std::string& line);

struct ChatCommandMatch {
  const ChatCommand* command = nullptr;  // none when no command has the word
  bool isId = false;  // the word is the command's id, not one of its aliases
};
// The first command, in table order, whose id or source alias is the word.
ChatCommandMatch FindChatCommand(const Formatter& formatter, std::string_view word);
// The chain's names under key that are valid aliases and not among aliases.
std::vector<std::string> LocalAliases(const Formatter& formatter, const std::string& key,
                                      const std::vector<std::string>& aliases);
// The text cut at '|', each piece without surrounding spaces, empty pieces dropped.
std::vector<std::string> SplitAliases(std::string_view text);

}  // namespace ivn::i18n
