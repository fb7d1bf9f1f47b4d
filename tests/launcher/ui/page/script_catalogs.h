// The page in Arabic, Thai and Japanese: the test catalogs of
// tests/launcher/ui/page/catalogs (a few keys each, never shipped) beside the
// packed English catalog they fall back to, in a folder made once a run.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/env.h"
#include "launcher/i18n/i18n.h"

namespace ivn::page::test {

inline const std::string& ScriptCatalogFolder() {
  static const std::string folder = [] {
    namespace fs = std::filesystem;
    static const fs::path dir = fs::temp_directory_path() / ("ivn-page-catalogs-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(IVN_PAGE_TEST_CATALOGS, dir, fs::copy_options::recursive);
    const fs::path packed = IVN_PACKED_CATALOGS;
    fs::create_directories(dir / "en");
    fs::copy_file(packed / "en" / "catalog.bundle", dir / "en" / "catalog.bundle");
    if (fs::exists(packed / "th" / "wordbreak.txt")) fs::copy_file(packed / "th" / "wordbreak.txt", dir / "th" / "wordbreak.txt");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(dir, ec);
    });
    return dir.string();
  }();
  return folder;
}

// While it lives, the UI language is code from the script catalogs; then the
// packed English catalog again.
class ScriptLanguage {
 public:
  explicit ScriptLanguage(const std::string& code) {
    OV::ScopedEnv dir("IVN_I18N_DIR", ScriptCatalogFolder().c_str());
    i18n::Load(code);
  }
  ~ScriptLanguage() { i18n::Load("en"); }
  ScriptLanguage(const ScriptLanguage&) = delete;
  ScriptLanguage& operator=(const ScriptLanguage&) = delete;
};

// The gear menu's language list as the launcher core builds it.
inline std::vector<std::pair<std::string, std::string>> OfferedLanguages() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const i18n::Language& language : i18n::Languages(false)) pairs.emplace_back(language.code, language.name);
  return pairs;
}

}  // namespace ivn::page::test
