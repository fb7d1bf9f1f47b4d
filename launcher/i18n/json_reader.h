// The localisation files' JSON reader: numbers stay as their source text,
// object members keep document order and duplicates, nesting stops at 64
// levels, errors carry their line, and the whole file must be valid UTF-8.
// ReadCatalogJson flattens one catalog file into dotted keys.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/i18n/state.h"

namespace ivn::i18n {

enum JsonKind : uint8_t { JsonNull = 0, JsonBool = 1, JsonNumber = 2, JsonString = 3, JsonArray = 4, JsonObject = 5 };

struct JsonField;

struct JsonNode {
  uint8_t kind = JsonNull;
  std::string text;  // "true"/"false", the number's source text, or the decoded string
  std::vector<JsonField> fields;
  std::vector<JsonNode> items;

  // The first member named key, or null.
  const JsonNode* field(std::string_view key) const;
};

struct JsonField {
  std::string key;
  JsonNode value;
};

// Values inside this many open arrays or objects fail with "nesting too deep".
inline constexpr int32_t JsonMaxDepth = 64;

// On failure node holds what was built before the error and is not to be used.
bool ParseJson(std::string_view text, JsonNode& node, std::string* error);

// Adds the string leaves of an object of nested objects to catalog.messages
// under dotted keys; members whose key starts with '@' are skipped. A key the
// catalog already holds keeps its text and is listed in duplicates.
bool ReadCatalogJson(Catalog& catalog, std::string_view text, std::string* error,
                     std::vector<std::string>* duplicates);

// RFC 3629: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace ivn::i18n
