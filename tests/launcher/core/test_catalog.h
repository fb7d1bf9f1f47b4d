// A catalog for tests: Tr gives the key itself and Format gives the key with
// its arguments, "key{name=value,...}", so a test sees which text was asked
// for and with what. Languages: English, German and a pseudo-locale.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/core/i18n_service.h"

namespace ivn::testing {

class KeyCatalog : public i18n::Backend {
 public:
  void loadCatalogs(const std::string&) override {}
  bool loaded() const override { return true; }
  i18n::Language current() const override { return {currentCode, currentCode == "de" ? "Deutsch" : "English"}; }
  std::vector<i18n::Language> languages(bool withTest) const override {
    std::vector<i18n::Language> list = {{"en", "English"}, {"de", "Deutsch"}, {"fr", "Français"}};
    if (withTest) list.push_back({"qps-ploc", "Pseudo", false, true});
    return list;
  }
  std::string tr(const char* key) const override { return key ? key : ""; }
  std::string format(const i18n::Message& m) const override {
    std::string out = m.keyName();
    if (m.args().empty()) return out;
    out += "{";
    bool first = true;
    for (const i18n::Message::Arg& a : m.args()) {
      if (!first) out += ",";
      first = false;
      out += a.name + "=";
      out += a.kind == i18n::Message::Arg::Integer ? std::to_string(a.integer) : a.text;
    }
    return out + "}";
  }
  std::string formatNumber(int decimals, double value) const override {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
  }
  std::string currentCode = "en";
};

// Installs a KeyCatalog for the lifetime of the object.
struct ScopedKeyCatalog {
  ScopedKeyCatalog() { i18n::SetBackend(&catalog); }
  ~ScopedKeyCatalog() { i18n::SetBackend(nullptr); }
  KeyCatalog catalog;
};

}  // namespace ivn::testing
