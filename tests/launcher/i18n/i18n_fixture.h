// A catalog folder of the test's own, and an environment without locale
// settings: IVN_I18N_DIR points at the folder, IVN_LANG and the POSIX locale
// variables are unset and the system's language list is empty, until the
// fixture ends.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/env.h"
#include "launcher/i18n/catalog_load.h"
#include "platform/preferred_languages.h"
#include "tests/launcher/install/test_dir.h"
#include "tests/support/log_capture.h"

namespace ivn::i18n::testing {

using OV::ScopedEnv;

// A packed message as the value of an 'm' field: 0x01 0x1B 0x1D 0x1E 0x1F escaped.
inline std::string EscapePacked(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\x01': out += "\x1B" "A"; break;
      case '\x1B': out += "\x1B["; break;
      case '\x1D': out += "\x1B]"; break;
      case '\x1E': out += "\x1B^"; break;
      case '\x1F': out += "\x1B_"; break;
      default: out += c;
    }
  }
  return out;
}

class CatalogFolder : public ::testing::Test {
 protected:
  CatalogFolder() { platform::SetPreferredLanguagesOverride(std::vector<std::string>()); }
  ~CatalogFolder() override { platform::SetPreferredLanguagesOverride(std::nullopt); }

  std::string path(const std::string& rel) const { return dir / rel; }
  void write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    ivntest::writeFile(path(rel), bytes);
  }
  void languages(const std::string& json) const { write("languages.json", json); }
  // Loads and gives the "[i18n] " lines, without their stamps.
  std::vector<std::string> load(const std::string& requested = "") {
    ovtest::LogCapture capture;
    Load(requested);
    return capture.taken();
  }

  ivntest::TempDir dir;
  ScopedEnv i18nDir{"IVN_I18N_DIR", dir.path()};
  ScopedEnv lang{"IVN_LANG", std::nullopt};
  ScopedEnv lcAll{"LC_ALL", std::nullopt};
  ScopedEnv lcMessages{"LC_MESSAGES", std::nullopt};
  ScopedEnv posixLang{"LANG", std::nullopt};
  ScopedEnv language{"LANGUAGE", std::nullopt};
};

}  // namespace ivn::i18n::testing
