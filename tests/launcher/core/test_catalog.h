// A catalog folder for tests, loaded through IVN_I18N_DIR: every key of the
// launcher's own English catalog (and any extra key a test names) gives the
// key itself, followed by "{name=value,...}" for the placeholders its English
// text has, so a test sees which text was asked for and with what. Languages:
// English, German, French and a pseudo-locale.
#pragma once
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "launcher/i18n/i18n.h"
#include "launcher/i18n/json_reader.h"
#include "tests/launcher/core/launcher_test_env.h"

namespace ivn::testing {

class KeyCatalog {
 public:
  explicit KeyCatalog(std::initializer_list<const char*> extraKeys = {}) {
    writeFile(dir_ / "languages.json",
              R"({"default": "en", "languages": {"en": {"name": "English"}, "de": {"name": "Deutsch"},
                  "fr": {"name": "Français"}, "qps-ploc": {"name": "Pseudo", "pseudo": true}}})");
    std::string catalog = "{";
    bool first = true;
    auto add = [&](const std::string& key, const std::string& english) {
      catalog += std::string(first ? "" : ",") + "\"" + key + "\": \"" + keyTemplate(key, english) + "\"";
      first = false;
    };
    for (const auto& [key, text] : launcherCatalog().messages) add(key, text);
    for (const char* key : extraKeys) add(key, "");
    catalog += "}";
    for (const char* code : {"en", "de", "fr"}) {
      std::filesystem::create_directories(dir_ / code);
      writeFile(dir_ / code + "/keys.json", catalog);
    }
    folder_.emplace("IVN_I18N_DIR", dir_.path());
    use("en");
  }
  ~KeyCatalog() {
    // Back to a state without catalogs: every key in brackets.
    ScopedEnv gone("IVN_I18N_DIR", dir_ / "gone");
    i18n::Load("");
  }
  KeyCatalog(const KeyCatalog&) = delete;
  KeyCatalog& operator=(const KeyCatalog&) = delete;

  // Loads again with that language chosen.
  void use(const std::string& code) { i18n::Load(code); }

 private:
  static const i18n::Catalog& launcherCatalog() {
    static const i18n::Catalog catalog = [] {
      i18n::Catalog c;
      for (const auto& entry : std::filesystem::directory_iterator(IVN_CATALOG_SOURCE_DIR "/en"))
        i18n::ReadCatalogJson(c, readFile(entry.path().string()), nullptr, nullptr);
      return c;
    }();
    return catalog;
  }

  // "key{a={a},b={b}}" for an English text with {a} and {b}.
  static std::string keyTemplate(const std::string& key, const std::string& english) {
    std::string args;
    for (size_t open = english.find('{'); open != std::string::npos; open = english.find('{', open + 1)) {
      size_t close = english.find('}', open);
      if (close == std::string::npos) break;
      std::string name = english.substr(open + 1, close - open - 1);
      args += (args.empty() ? "" : ",") + name + "={" + name + "}";
    }
    return args.empty() ? key : key + "{" + args + "}";
  }

  TempDir dir_;
  std::optional<ScopedEnv> folder_;
};

// The same, under the name the flow fixtures use.
struct ScopedKeyCatalog {
  explicit ScopedKeyCatalog(std::initializer_list<const char*> extraKeys = {}) : catalog(extraKeys) {}
  KeyCatalog catalog;
};

}  // namespace ivn::testing
