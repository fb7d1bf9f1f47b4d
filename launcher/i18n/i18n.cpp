/*
 * Builds messages from named arguments and turns keys, messages, numbers, dates and marked-up text
 * into the current language. The text calls hand the one formatter held by GetState() to the
 * formatting functions, so they share its language and catalogs. Builder calls append in order and
 * return the message for chaining; if a name is given twice, substitution uses the first.
 */
#include "launcher/i18n/i18n.h"

#include "launcher/i18n/bundle.h"
#include "launcher/i18n/catalog_load.h"
#include "launcher/i18n/lookup.h"
#include "launcher/i18n/packed.h"
#include "launcher/i18n/state.h"

namespace ivn::i18n {

// --- Message builders ---
Message& Message::text(const char* name, const std::string& value) {
  Arg arg;
  Message decoded;
  // The decoding is only a test and its result is dropped. The packed text itself is stored and
  // decoded again when formatted, so it follows the language current at that time.
  arg.kind = DecodePacked(value, decoded) ? ArgPacked : ArgText;
  arg.name = name ? name : "";
  arg.text = value;
  args.push_back(std::move(arg));
  return *this;
}

Message& Message::integer(const char* name, int64_t value) {
  Arg arg;
  arg.kind = ArgInteger;
  arg.name = name ? name : "";
  arg.integer = value;
  args.push_back(std::move(arg));
  return *this;
}

Message& Message::key(const char* name, const std::string& key) {
  Arg arg;
  arg.kind = ArgKey;
  arg.name = name ? name : "";
  arg.text = key;
  args.push_back(std::move(arg));
  return *this;
}

// --- State accessors ---
bool Loaded() { return GetState().loaded; }

const Language& Current() { return GetState().formatter.current; }

std::vector<Language> Languages(bool includeHidden) {
  const State& state = GetState();
  std::vector<Language> out;
  for (const Language& language : state.languages) {
    // Hidden languages depend on the flag alone, even without a catalog. Visible ones need a
    // catalog, except the default language.
    if (IsHidden(language) ? includeHidden : language.code == state.defaultLanguage || HasCatalog(language))
      out.push_back(language);
  }
  return out;
}

// --- Texts ---
std::string Tr(const char* key) { return Translate(GetState().formatter, key ? key : ""); }

std::string Format(const Message& message) { return FormatMessage(GetState().formatter, message); }

std::string FormatNumber(int32_t decimals, double value) { return FormatDecimal(GetState().formatter, decimals, value); }

std::string FormatDate(const DateParts& date, const char* patternKey) {
  return FormatDateTime(GetState().formatter, date, patternKey ? patternKey : "");
}

namespace {

bool IsMarkupKeyByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

// On false the output is untouched, so the caller has to go on with the input.
bool TranslateMarkup(const std::string& input, std::string& output) {
  if (input.find("#{") == std::string::npos) return false;
  Formatter& formatter = GetState().formatter;
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < input.size();) {
    if (input[i] == '#' && i + 1 < input.size() && input[i + 1] == '{') {
      size_t end = i + 2;
      while (end < input.size() && IsMarkupKeyByte(static_cast<unsigned char>(input[end]))) ++end;
      std::string key = input.substr(i + 2, end - i - 2);
      // Checking the key first leaves unknown ones in the text as written, instead of replacing
      // them with a bracketed key.
      if (!key.empty() && end < input.size() && input[end] == '}' && HasKey(formatter, key)) {
        out += Translate(formatter, key);
        replaced = true;
        i = end + 1;
        continue;
      }
    }
    // Only one byte is passed over after a failed match, so in "#{#{key}" the inner marker is
    // still found.
    out += input[i++];
  }
  if (!replaced) return false;
  output = std::move(out);
  return true;
}

}  // namespace ivn::i18n
