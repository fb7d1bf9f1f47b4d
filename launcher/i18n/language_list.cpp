/*
 * Turns the text of the language file into Language records. ReadLanguageList parses the JSON,
 * checks its shape and only then writes to the caller's variables, passing each object under
 * "languages" to ReadLanguage. The small helpers treat a member of the wrong kind like an absent
 * one, so a bad setting yields its default instead of failing the load.
 */
#include "launcher/i18n/language_list.h"

#include <climits>

#include "launcher/i18n/json_reader.h"

namespace ivn::i18n {
namespace {

std::string StringOr(const JsonNode& object, std::string_view key, const std::string& fallback) {
  const JsonNode* node = object.field(key);
  return node && node->kind == JsonString ? node->text : fallback;
}

bool IsTrue(const JsonNode& object, std::string_view key) {
  const JsonNode* node = object.field(key);
  return node && node->kind == JsonBool && node->text == "true";
}

// The number text's leading sign and digits ("2.5" gives 2, "1e3" gives 1).
int32_t LeadingInteger(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The cap is one above INT_MAX so that -2147483648 can still be reached; a positive 2147483648
    // is brought down to INT_MAX below.
    if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;  // saturates instead of overflowing
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int32_t>(value);
}

int32_t NumberOr(const JsonNode& object, std::string_view key, int32_t fallback) {
  const JsonNode* node = object.field(key);
  return node && node->kind == JsonNumber ? LeadingInteger(node->text) : fallback;
}

Language ReadLanguage(const std::string& code, const JsonNode& object) {
  Language language;
  language.code = code;
  // A language without a name is shown by its code.
  language.name = StringOr(object, "name", code);
  language.fallback = StringOr(object, "fallback", "");
  language.pseudo = IsTrue(object, "pseudo");
  language.partial = IsTrue(object, "partial");
  language.pseudo_style = StringOr(object, "pseudo_style", "");
  language.rtl = StringOr(object, "dir", "") == "rtl";
  language.decimal = StringOr(object, "decimal", ".");
  language.group = StringOr(object, "group", ",");
  language.group_min = NumberOr(object, "group_min", 1);
  language.group_secondary = NumberOr(object, "group_secondary", 3);
  // Anything below 2 is stored as 1, so 0 and -5 both become 1 while 2 and 3 stay.
  if (language.group_secondary < 2) language.group_secondary = 1;
  return language;
}

}  // namespace

bool ReadLanguageList(std::string_view text, std::vector<Language>& languages, std::string& defaultCode,
                      std::string* error) {
  JsonNode root;
  if (!ParseJson(text, root, error)) return false;
  // A root that is not an object has no fields, so it ends in the same error.
  const JsonNode* list = root.field("languages");
  if (!list || list->kind != JsonObject) {
    if (error) *error = "missing \"languages\" object";
    return false;
  }
  defaultCode = StringOr(root, "default", "en");
  languages.clear();
  for (const JsonField& member : list->fields) {
    // Members that are not objects are passed over without an error.
    if (member.value.kind == JsonObject) languages.push_back(ReadLanguage(member.key, member.value));
  }
  return true;
}

}  // namespace ivn::i18n
