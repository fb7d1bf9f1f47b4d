// The plan's small rules: voice packs and languages, what a selection wants,
// tier figures for another voice choice, execute bits and rollbacks.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "launcher/install/install_selection.h"
#include "launcher/install/patch_plan.h"
#include "launcher/install/voice_packs.h"
#include "tests/launcher/install/patch_fixture.h"

namespace {

TEST(PlanRules, VoicePackLanguage) {
  // The language is what stands between "vlang_" and the last underscore, so "vlang_pt_BR_12.pak"
  // gives "pt_BR". Both slash styles end the folder part. An empty language, a missing or
  // non-numeric number, another prefix or another extension gives "".
  const std::pair<const char*, const char*> cases[] = {
      {"Bin/packs/vlang_de_3.pak", "de"}, {"vlang_pt_BR_12.pak", "pt_BR"}, {"a\\vlang_fr_1.pak", "fr"},
      {"Bin/packs/vlang__3.pak", ""},     {"vlang_de_.pak", ""},           {"vlang_de_x1.pak", ""},
      {"vlang_de.pak", ""},               {"Bin/packs/lang_de_3.pak", ""}, {"vlang_de_3.pa", ""},
  };
  for (const auto& [path, lang] : cases) EXPECT_EQ(clientpacks::LanguagePakLanguage(path), lang) << path;
}

TEST(PlanRules, UiVoiceLanguage) {
  EXPECT_EQ(ivn::voiceLanguageForUi("es-419"), "es");
  EXPECT_EQ(ivn::voiceLanguageForUi("zh-Hant"), "zh-Hans");
  EXPECT_EQ(ivn::voiceLanguageForUi("de"), "de");
  // An empty interface language counts as English, so "en" joins the list. "es-419" maps to "es",
  // which is already there and is not added twice, and a malformed code adds nothing.
  EXPECT_EQ(ivn::addUiVoiceLanguage({"de"}, ""), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(ivn::addUiVoiceLanguage({"es"}, "es-419"), std::vector<std::string>{"es"});
  EXPECT_EQ(ivn::addUiVoiceLanguage({}, "bad_code"), std::vector<std::string>{});
  // The result is sorted and free of duplicates, and files that are not voice packs are passed
  // over.
  EXPECT_EQ(ivn::voicePackLanguages({"Bin/packs/vlang_fr_1.pak", "x.pak", "vlang_de_2.pak", "vlang_fr_2.pak"}),
            (std::vector<std::string>{"de", "fr"}));
}

TEST(PlanRules, WhatASelectionWants) {
  installsel::Selection sel;
  sel.tier = "high";
  sel.voiceLangs = {"de"};
  struct Case {
    const char* path;
    const char* component;
    bool wanted;
  };
  // A component of "tex-" with no tier name after it does not count as a tier, so its file is
  // wanted whatever tier is selected.
  const Case cases[] = {
      {"Bin/tex/high/a.pak", "tex-high", true}, {"Bin/tex/low/a.pak", "tex-low", false},
      {"Bin/packs/vlang_de_1.pak", "voice", true}, {"Bin/packs/vlang_fr_1.pak", "voice", false},
      {"Bin/Engine.pak", "", true},             {"Bin/tex/x", "tex-", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ivn::isWantedBySelection(c.path, c.component, sel), c.wanted) << c.path;
  // Turning voices off outranks the language list: "de" is still in it, yet its pack is no longer
  // wanted.
  sel.voiceEnabled = false;
  EXPECT_FALSE(ivn::isWantedBySelection("Bin/packs/vlang_de_1.pak", "voice", sel));
}

TEST(PlanRules, TierFiguresFollowTheVoiceChoice) {
  ivn::PatchStatus s;
  s.tiers = {ivn::PatchTier{"high", 100, 10, 50, 1000, 5}, ivn::PatchTier{"low", 80, 20, 40, 800, 7}};
  s.voices = {ivn::PatchVoice{"de", 30, 300, 60, 4, 9, true, false},
              ivn::PatchVoice{"en", 1, 100, 2, 0, 0, true, true},
              ivn::PatchVoice{"fr", 3, 200, 6, 0, 0, false, false}};
  // No languages: de (selected, unlocked) goes; en stays locked; fr stays out.
  const std::vector<ivn::PatchTier> none = ivn::PatchStatusTiers(s, {});
  // Taking out de leaves 50 - 30 = 20 to download, 1000 - 300 = 700 in total and 100 - 60 = 40 to
  // write. Both freed figures come to 14, from 10 + 4 and from 5 + 9.
  EXPECT_EQ(none[0].downloadBytes, 20);
  EXPECT_EQ(none[0].totalBytes, 700);
  EXPECT_EQ(none[0].writeBytes, 40);
  EXPECT_EQ(none[0].freedBytes, 14);
  EXPECT_EQ(none[0].earlyFreedBytes, 14);
  const std::vector<ivn::PatchTier> withFr = ivn::PatchStatusTiers(s, {"de", "fr"});
  // The low tier's 800 already includes de and en, so only the 200 of fr is added.
  EXPECT_EQ(withFr[1].totalBytes, 1000);
  EXPECT_EQ(ivn::PatchStatusTiers(ivn::PatchStatus(), {}).size(), 1u);  // the whole-install record
}

TEST(PlanRules, ExecuteBitsAndRollbacks) {
  ivntest::TempDir dir;
  const std::string f = dir / "tool";
  ivntest::writeFile(f, "x");
  ::chmod(f.c_str(), 04640);
  EXPECT_EQ(ivn::makeExecutable(f), 0);
  struct stat st;
  ::stat(f.c_str(), &st);
  // Execute is added for owner, group and others (0640 becomes 0751), and the set-user-ID bit
  // 04000 survives.
  EXPECT_EQ(st.st_mode & 07777, 04751u);
  EXPECT_NE(ivn::makeExecutable(dir / "missing"), 0);

  // The version decides before the build: 0.12.6 is refused over 0.12.7 although its build number
  // is higher. The last argument lets the step back through, and with no installed version there
  // is nothing to roll back from.
  EXPECT_TRUE(ivn::isRefusedRollback({"0.12.7", "5"}, {"0.12.6", "9"}, false));
  EXPECT_FALSE(ivn::isRefusedRollback({"0.12.7", "5"}, {"0.12.6", "9"}, true));
  EXPECT_FALSE(ivn::isRefusedRollback({"", ""}, {"0.1", "1"}, false));
}

}  // namespace
