// Item names: a base name by category and id, with optional prefix and suffix
// affix words joined by the language's pattern; category "cmd" makes the item
// a chat command.
#pragma once
#include <string>

#include "launcher/i18n/message.h"
#include "launcher/i18n/state.h"

namespace ivn::i18n {

std::string ItemName(Formatter& formatter, const Item& item);
// "name." + primary + "." + id, else the other side's key; none (and the
// primary key reported) when neither exists, none without a report for an empty id.
const std::string* AffixText(Formatter& formatter, const std::string& id, const char* primary, const char* other);

}  // namespace ivn::i18n
