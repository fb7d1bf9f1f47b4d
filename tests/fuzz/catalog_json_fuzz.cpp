// The localisation JSON reader and the catalog file flattening. Text that is
// not valid UTF-8 never parses; a catalog read keeps valid UTF-8 keys and
// texts; reading the same file again adds nothing and lists every key as a
// duplicate.
#include "launcher/i18n/json_reader.h"
#include "launcher/i18n/state.h"
#include "text_checks.h"

using namespace ivn::i18n;
using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  std::string text = ov_fuzz::AsText(data, size);
  JsonNode node;
  std::string error;
  bool parsed = ParseJson(text, node, &error);
  if (!IsValidUtf8(text)) Require(!parsed);
  if (!parsed) Require(!error.empty());

  Catalog catalog;
  std::vector<std::string> duplicates;
  if (!ReadCatalogJson(catalog, text, &error, &duplicates)) return 0;
  Require(parsed);
  for (const auto& [key, value] : catalog.messages) {
    Require(IsValidUtf8(key) && IsValidUtf8(value));
  }
  Catalog again = catalog;
  std::vector<std::string> second;
  Require(ReadCatalogJson(again, text, &error, &second));
  Require(again.messages == catalog.messages && second.size() >= catalog.messages.size());
  return 0;
}
