// Chat command lines and item names shown in the player's language. The alias
// tables and item-name patterns come with the second localisation step; until
// then chat_pending.cpp behaves as with empty command tables.
#pragma once
#include <string>

#include "launcher/i18n/message.h"
#include "launcher/i18n/state.h"

namespace ivn::i18n {

// Rebuilds formatter.commands and formatter.commandArgs from the catalogs.
void BuildChatCommands(Formatter& formatter);
// "/word args" with the command word and argument words in the active language.
std::string LocaliseChatLine(Formatter& formatter, const std::string& line);
std::string ItemName(Formatter& formatter, const Item& item);

}  // namespace ivn::i18n
