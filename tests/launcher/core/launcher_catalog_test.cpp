// The launcher's own catalogs as the build packs them beside the program:
// every key the launcher's code names has an English text, and the texts the
// player sees come out as words, not as "[key]".
#include <gtest/gtest.h>

#include <filesystem>
// GCC 12 reports a false -Wmaybe-uninitialized inside <regex>'s std::function use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>

#include "launcher/core/downloads_panel_model.h"
#include "launcher/core/launcher_texts.h"
#include "launcher/i18n/i18n.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/support/log_capture.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;

class ShippedCatalogs : public ::testing::Test {
 protected:
  ShippedCatalogs() { i18n::Load("en"); }
  ~ShippedCatalogs() override {
    testing::ScopedEnv none{"IVN_I18N_DIR", std::string("/nonexistent")};
    i18n::Load("");
  }
  testing::ScopedEnv dir{"IVN_I18N_DIR", std::string(IVN_PACKED_CATALOGS)};
  testing::ScopedEnv lang{"IVN_LANG", std::nullopt};
};

// Keys named in full in the launcher's sources ("launcher.a.b"); prefixes that
// code completes ("launcher.downloads.tier.") are left out.
std::set<std::string> KeysInSources() {
  std::set<std::string> keys;
  const std::regex literal("\"(launcher(\\.[a-z0-9_]+)+)\"");
  for (const char* area : {"core", "install", "web", "common", "feed"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(IVN_LAUNCHER_SOURCE_DIR) / area)) {
      std::string text = testing::readFile(entry.path().string());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1].str());
    }
  }
  return keys;
}

TEST_F(ShippedCatalogs, EveryKeyTheLauncherNamesHasAText) {
  std::set<std::string> keys = KeysInSources();
  ASSERT_GT(keys.size(), 50u);  // the scan found the sources
  ovtest::LogCapture capture;
  for (const std::string& key : keys) EXPECT_NE(i18n::Tr(key.c_str()), "[" + key + "]") << key;
  EXPECT_FALSE(capture.hasPrefix("[i18n] missing key: "));
}

TEST_F(ShippedCatalogs, TextsComeOutAsEnglishWords) {
  EXPECT_EQ(i18n::Current().code, "en");
  EXPECT_EQ(i18n::Tr("launcher.status.signing_you_in"), "Signing you in...");
  EXPECT_EQ(i18n::Tr("launcher.error.client_start"), "The game could not be started.");
  EXPECT_EQ(i18n::Format(i18n::Message("launcher.error.update_failed_reason").key("reason", "launcher.patch.no_space")),
            "The update failed: There is not enough disk space.");
  EXPECT_EQ(byteSizeText(1536), "1.50 KB");
  EXPECT_EQ(byteSizeText(1023), "1,023 B");

  PatchStatus check;
  PatchTier high;
  high.name = "high";
  high.writeBytes = high.totalBytes = 8000000000;
  check.tiers = {high};
  check.freeBytes = 20000000000;
  check.tierNotChosen = true;
  DownloadsPanelModel m = buildDownloadsPanelModel(check, check.tiers, {"high", {}, true});
  EXPECT_EQ(m.title, "Choose your download");
  EXPECT_EQ(m.languageLabel, "Language: English");
  EXPECT_EQ(m.languages, (std::vector<std::pair<std::string, std::string>>{{"en", "English"}}));
  ASSERT_EQ(m.tiers.size(), 1u);
  EXPECT_EQ(m.tiers[0].label, "High");
  EXPECT_EQ(m.tiers[0].badge, "Recommended");
}

}  // namespace
}  // namespace ivn
