/*
 * Turns message keys and their arguments into text through one replaceable backend. A caller
 * builds a Message by chaining text, integer and key, then hands it to Format; this and the other
 * free functions forward to CurrentBackend, which picks the installed backend or a static bracket
 * lookup. The installed pointer is neither owned nor locked, so a backend must outlive its use and
 * be set before other threads ask for text.
 */
#include "launcher/core/i18n_service.h"

#include <cstdio>

#include "launcher/common/log_stamped.h"

namespace ivn::i18n {

Message& Message::text(const char* name, const std::string& value) {
  args_.push_back({Arg::Text, name ? name : "", value, 0});
  return *this;
}

Message& Message::integer(const char* name, int64_t value) {
  args_.push_back({Arg::Integer, name ? name : "", std::string(), value});
  return *this;
}

// Stores the key unresolved; BracketBackend::format looks it up with tr, so null ends up as "[]".
Message& Message::key(const char* name, const char* key) {
  args_.push_back({Arg::Key, name ? name : "", key ? key : "", 0});
  return *this;
}

// --- Bracket lookup ---
void BracketBackend::loadCatalogs(const std::string& code) {
  loaded_ = true;
  logStamped("[i18n] no catalogs in this build; language '" + code + "' requested, keys shown as [key]");
}

Language BracketBackend::current() const { return {"en", "English", false, false}; }

std::vector<Language> BracketBackend::languages(bool) const { return {current()}; }

std::string BracketBackend::tr(const char* key) const {
  std::string text = "[";  // built by appends: GCC 12 misreports `"[" + std::string&&` (-Wrestrict)
  text += key ? key : "";
  text += "]";
  return text;
}

// "[key]" with each argument after the key, so a logged size or count keeps
// its number: "[launcher.bytes.kb n=1.50]", "[launcher.x reason=[launcher.y]]".
std::string BracketBackend::format(const Message& message) const {
  std::string text = "[";
  text += message.keyName();
  // Arguments keep the order in which they were added, and a name added twice appears twice.
  for (const Message::Arg& arg : message.args()) {
    text += ' ';
    text += arg.name;
    text += '=';
    if (arg.kind == Message::Arg::Integer)
      text += std::to_string(arg.integer);
    else if (arg.kind == Message::Arg::Key)
      text += tr(arg.text.c_str());
    else
      text += arg.text;
  }
  text += "]";
  return text;
}

std::string BracketBackend::formatNumber(int decimals, double value) const {
  char text[64];
  // Negative decimals count as 0; 1.5 with 2 decimals gives "1.50". Output longer than 63
  // characters is cut to fit the buffer.
  std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals, value);
  return text;
}

// --- Dispatch ---
namespace {
Backend* installed = nullptr;

Backend& bracket() {
  static BracketBackend backend;
  return backend;
}
}  // namespace

void SetBackend(Backend* backend) { installed = backend; }
Backend& CurrentBackend() { return installed ? *installed : bracket(); }

void LoadCatalogs(const std::string& code) { CurrentBackend().loadCatalogs(code); }
bool Loaded() { return CurrentBackend().loaded(); }
Language Current() { return CurrentBackend().current(); }
std::vector<Language> Languages(bool withTest) { return CurrentBackend().languages(withTest); }
std::string Tr(const char* key) { return CurrentBackend().tr(key); }
std::string Format(const Message& message) { return CurrentBackend().format(message); }
std::string FormatNumber(int decimals, double value) { return CurrentBackend().formatNumber(decimals, value); }

}  // namespace ivn::i18n
