/*
 * Resolves keys against the formatter's ordered catalogs, where an earlier catalog takes
 * precedence over a later one. SelectText adds the plural choice on top of the plain search in
 * FindText. Activate replaces the language and its catalogs together and resets what depends on
 * them.
 */
#include "launcher/i18n/lookup.h"

#include <algorithm>
#include <initializer_list>

#include "launcher/i18n/chat.h"
#include "launcher/i18n/plural.h"

namespace ivn::i18n {
namespace {

const std::string* InCatalog(const Catalog& catalog, const std::string& key) {
  auto it = catalog.messages.find(key);
  return it == catalog.messages.end() ? nullptr : &it->second;
}

const Arg* CountArg(const Message& message) {
  for (const Arg& arg : message.args) {
    if (arg.name == "count") return &arg;
  }
  return nullptr;
}

}  // namespace

const std::string* FindText(const Formatter& formatter, const std::string& key) {
  for (const Catalog& catalog : formatter.catalogs) {
    if (const std::string* text = InCatalog(catalog, key)) return text;
  }
  return nullptr;
}

bool HasKey(const Formatter& formatter, const std::string& key) {
  return FindText(formatter, key) || FindText(formatter, key + "_other") || FindText(formatter, key + "_one");
}

const std::string* SelectText(const Formatter& formatter, const Message& message) {
  const std::string& key = message.keyText;
  const Arg* count = CountArg(message);
  // A count given as text or as a decimal picks no plural form.
  if (!count || (count->kind != ArgInteger && count->kind != ArgDuration)) {
    if (const std::string* text = FindText(formatter, key)) return text;
    return FindText(formatter, key + "_other");
  }
  const std::string other = key + "_other";
  for (const Catalog& catalog : formatter.catalogs) {
    // The plural rule follows the catalog's own language, since a fallback catalog may divide
    // numbers differently from the current one.
    const std::string& code = catalog.language.empty() ? formatter.current.code : catalog.language;
    std::string variant = key + "_" + PluralName(PluralCategory(code, count->integer));
    // All three forms are tried in one catalog before the next: for "items" in category one that
    // is items_one, items_other, items. A plain text in an earlier catalog therefore beats an
    // exact plural in a later one.
    for (const std::string* candidate : std::initializer_list<const std::string*>{&variant, &other, &key}) {
      if (const std::string* text = InCatalog(catalog, *candidate)) return text;
    }
  }
  return nullptr;
}

void ReportMissing(Formatter& formatter, const std::string& key) {
  std::vector<std::string>& seen = formatter.reportedMissing;
  if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
  seen.push_back(key);
  if (formatter.missingKeyHandler) formatter.missingKeyHandler(key);
}

void Activate(Formatter& formatter, Language&& language, std::vector<Catalog>&& catalogs) {
  formatter.current = std::move(language);
  formatter.catalogs = std::move(catalogs);
  // Lets a key be reported again under the new language.
  formatter.reportedMissing.clear();
  // Comes last because it has only the formatter to work from, which must already hold the new
  // catalogs.
  BuildChatCommands(formatter);
}

}  // namespace ivn::i18n
