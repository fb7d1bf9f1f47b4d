// Finding a key's text in the catalog chain, choosing its plural variant by
// the "count" argument, reporting missing keys once per load, and installing a
// newly loaded language.
#pragma once
#include <string>
#include <vector>

#include "launcher/i18n/message.h"
#include "launcher/i18n/state.h"

namespace ivn::i18n {

// The text of the first catalog that has key; valid until the next Activate.
const std::string* FindText(const Formatter& formatter, const std::string& key);
// key, key_other or key_one is somewhere in the chain.
bool HasKey(const Formatter& formatter, const std::string& key);
// By plural (an integer or duration "count": per catalog key_category, key_other, key),
// else key then key_other over the whole chain.
const std::string* SelectText(const Formatter& formatter, const Message& message);
void ReportMissing(Formatter& formatter, const std::string& key);
void Activate(Formatter& formatter, Language&& language, std::vector<Catalog>&& catalogs);

}  // namespace ivn::i18n
