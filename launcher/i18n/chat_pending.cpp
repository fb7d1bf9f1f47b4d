// Stand-ins until chat aliases and item-name patterns land: the command tables
// stay empty, so every command word is unknown (reported once, line kept as
// typed), and an item shows its fallback or its id.
#include "launcher/i18n/chat.h"
#include "launcher/i18n/lookup.h"

namespace ivn::i18n {

void BuildChatCommands(Formatter& formatter) {
  formatter.commands.clear();
  formatter.commandArgs.clear();
}

std::string LocaliseChatLine(Formatter& formatter, const std::string& line) {
  if (line.size() < 2 || line[0] != '/' || line[1] == '#') return line;
  std::string word = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
  if (word.empty()) return line;
  ReportMissing(formatter, "chatcmd.name." + word);
  return line;
}

std::string ItemName(Formatter&, const Item& item) {
  if (item.category.empty() || item.id.empty()) return item.fallback;
  if (item.category == "cmd") return "/" + (item.fallback.empty() ? item.id : item.fallback);
  return item.fallback.empty() ? item.id : item.fallback;
}

}  // namespace ivn::i18n
