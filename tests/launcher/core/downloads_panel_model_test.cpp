/*
 * Checks how free space and tier sizes become what the downloads panel shows. tierFit grades one
 * tier, pickFittingTier uses such grades to choose from a list, and buildDownloadsPanelModel turns
 * a check result and the player's picks into titles, rows, badges and warnings. The first two are
 * tested with plain tables, the model through a fixture whose check result each test adjusts
 * before building. A key catalog stands in for the translations, so most expected texts are
 * catalog keys.
 */
#include "launcher/core/downloads_panel_model.h"

#include <gtest/gtest.h>

#include "tests/launcher/core/test_catalog.h"

namespace ivn {
namespace {

constexpr int64_t GB = 1000000000;  // decimal, as the figures below are given

// An early of -1 means the figure isn't given, and freed is used in its place. Zero is a real
// figure: nothing can be removed beforehand.
PatchTier tier(const char* name, int64_t write, int64_t freed = 0, int64_t early = -1) {
  PatchTier t;
  t.name = name;
  t.writeBytes = write;
  t.freedBytes = freed;
  t.earlyFreedBytes = early;
  t.downloadBytes = write / 2;
  t.totalBytes = write;
  return t;
}

// Two sums are at work. Comfort counts what is left at the end, freed bytes included: 15 - 8 + 3 =
// 10 GB is comfortable, 15 - 8 = 7 GB only fits. Fitting counts the free space less the bytes
// written, without the freed ones, and needs at least kGiB left over.
TEST(DownloadsSpaceRules, GradeATierByWhatIsLeft) {
  struct Case {
    const char* name;
    PatchTier t;
    int64_t free;
    TierFit expect;
  };
  // With 5 GB free and 5 GB to write nothing is left, but removing 2 GB of old files first leaves
  // 2 GB, so the tier fits if they go first. An early figure of 0 overrides the same 2 GB and
  // leaves no room. A tier that writes nothing, or a free space of -1, is comfortable without any
  // sum.
  const Case cases[] = {
      {"plenty", tier("a", 4 * GB), 20 * GB, TierFit::Comfortable},
      {"fits, 7 GB left", tier("a", 8 * GB), 15 * GB, TierFit::Fits},
      {"freed bytes make it comfortable", tier("a", 8 * GB, 3 * GB), 15 * GB, TierFit::Comfortable},
      {"exactly 1 GiB left fits", tier("a", 5 * GB), 5 * GB + kGiB, TierFit::Fits},
      {"one byte short, nothing to reclaim", tier("a", 5 * GB), 5 * GB + kGiB - 1, TierFit::NoRoom},
      {"old files first: freed", tier("a", 5 * GB, 2 * GB), 5 * GB, TierFit::FitsIfOldFirst},
      {"early freed wins over freed", tier("a", 5 * GB, 2 * GB, 0), 5 * GB, TierFit::NoRoom},
      {"early freed used when set", tier("a", 5 * GB, 0, 2 * GB), 5 * GB, TierFit::FitsIfOldFirst},
      {"writes nothing", tier("a", 0), 0, TierFit::Comfortable},
      {"free unknown", tier("a", 500 * GB), -1, TierFit::Comfortable},
  };
  for (const Case& c : cases) EXPECT_EQ(tierFit(c.t, c.free), c.expect) << c.name;
}

// The search starts at the preferred tier and goes down the list, never up, first for a
// comfortable tier and then for one that fits at all. With 15 GB free, high would leave 7 GB and
// medium 11 GB, so medium is taken. If no tier is comfortable, the first that fits wins, and an
// empty name means none does. A preferred tier that isn't in the list makes the search start at
// the top.
TEST(DownloadsSpaceRules, PickFittingTierPrefersComfortFromThePreferredDown) {
  const std::vector<PatchTier> desktop = {tier("full", 30 * GB), tier("high", 8 * GB), tier("medium", 4 * GB),
                                          tier("low", 2 * GB)};
  struct Case {
    const char* name;
    std::vector<PatchTier> tiers;
    const char* preferred;
    int64_t free;
    const char* expect;
  };
  const Case cases[] = {
      {"high fits but not comfortably: medium", desktop, "high", 15 * GB, "medium"},
      {"room for everything: high, never full", desktop, "high", 500 * GB, "high"},
      {"none comfortable: first that fits from high", desktop, "high", 9 * GB + kGiB, "high"},
      {"only low fits", desktop, "high", 3 * GB + kGiB, "low"},
      {"nothing fits", desktop, "high", GB, ""},
      {"preferred missing: from the first", desktop, "ultra", 500 * GB, "full"},
      {"fits only with old files first",
       {tier("high", 8 * GB, 0, 5 * GB), tier("low", 6 * GB)},
       "high",
       5 * GB,
       "high"},
  };
  for (const Case& c : cases) EXPECT_EQ(pickFittingTier(c.tiers, c.preferred, c.free), c.expect) << c.name;
}

// The name "verylow" has no text of its own and shares the one for low.
TEST(DownloadsSpaceRules, TierLabels) {
  testing::ScopedKeyCatalog keys;
  const std::pair<const char*, const char*> cases[] = {{"full", "launcher.downloads.tier.full"},
                                                       {"high", "launcher.downloads.tier.high"},
                                                       {"medium", "launcher.downloads.tier.medium"},
                                                       {"low", "launcher.downloads.tier.low"},
                                                       {"verylow", "launcher.downloads.tier.low"}};
  for (const auto& [name, key] : cases) EXPECT_EQ(tierLabel(name), key) << name;
}

// The shared check has 15 GB free, which gives one tier of each kind: full is 15 GB short, high
// fits with 7 GB left, and medium and low are comfortable with 11 and 13 GB. The tests build on
// these grades.
class DownloadsModel : public ::testing::Test {
 protected:
  testing::ScopedKeyCatalog keys;
  PatchStatus check;
  void SetUp() override {
    check.tiers = {tier("full", 30 * GB), tier("high", 8 * GB), tier("medium", 4 * GB), tier("low", 2 * GB)};
    check.tier = "medium";
    check.freeBytes = 15 * GB;
  }
  // The first-choice flag goes into both the check and the picks, so the two can't disagree within
  // a test.
  DownloadsPanelModel build(const std::string& pick, bool first, std::vector<std::string> voices = {}) {
    check.tierNotChosen = first;
    return buildDownloadsPanelModel(check, check.tiers, {pick, std::move(voices), first});
  }
  static const DownloadsTierRow& row(const DownloadsPanelModel& m, const std::string& key) {
    for (const DownloadsTierRow& r : m.tiers)
      if (r.key == key) return r;
    // Static, so that the reference returned stays valid. A missing key is recorded as a failure
    // and the test carries on with a blank row.
    static DownloadsTierRow none;
    ADD_FAILURE() << "no row " << key;
    return none;
  }
};

// Medium is picked although high is the recommended tier, because high would leave only 7 GB. The
// warning must name both, so the player sees what was lowered and to what.
TEST_F(DownloadsModel, FirstChoiceLoweredFromHighNamesBothTiers) {
  DownloadsPanelModel m = build("medium", true);
  EXPECT_EQ(m.title, "launcher.downloads.title_first");
  EXPECT_EQ(m.applyLabel, "launcher.downloads.download");
  EXPECT_EQ(m.note, "launcher.downloads.note_first");
  EXPECT_TRUE(m.showLanguage);
  EXPECT_EQ(m.warningClass, "warn");
  // A search back from position 0 can only match at the very start, so this is a prefix test. The
  // key catalog puts the arguments in braces after the key.
  EXPECT_EQ(m.warning.rfind("launcher.downloads.lowered{", 0), 0u) << m.warning;
  EXPECT_NE(m.warning.find("tier=launcher.downloads.tier.high"), std::string::npos);
  EXPECT_NE(m.warning.find("picked=launcher.downloads.tier.medium"), std::string::npos);
  EXPECT_EQ(row(m, "high").badge, "launcher.downloads.recommended");
  EXPECT_EQ(row(m, "medium").badge, "");  // no "installed" badge on a first choice
  EXPECT_TRUE(row(m, "medium").selected);
  EXPECT_FALSE(row(m, "high").selected);
  EXPECT_FALSE(row(m, "full").enabled);
  EXPECT_EQ(row(m, "full").reason, "launcher.downloads.no_room");
  EXPECT_TRUE(m.applyEnabled);
  // The selector lists neither test nor pseudo languages.
  ASSERT_EQ(m.languages.size(), 3u);
  EXPECT_EQ(m.currentLanguage, "en");
}

// The same pick on a later visit is simply what is installed, so no lowered warning is due even
// though high is still the recommended tier.
TEST_F(DownloadsModel, LaterVisitShowsTheInstalledTierAndNoLoweredWarning) {
  DownloadsPanelModel m = build("medium", false);
  EXPECT_EQ(m.title, "launcher.downloads.title");
  EXPECT_EQ(m.applyLabel, "launcher.downloads.apply");
  EXPECT_FALSE(m.showLanguage);
  EXPECT_EQ(m.warning, "");
  EXPECT_EQ(row(m, "medium").badge, "launcher.downloads.installed");
  EXPECT_EQ(row(m, "high").badge, "launcher.downloads.recommended");
  EXPECT_EQ(m.voicesHeading, "");  // no voices in the check
  EXPECT_TRUE(m.cancelVisible);
}

// High fits here with 7 GB left and needs no old files gone first. The title follows the flag in
// the check and not the grade of the picked tier.
TEST_F(DownloadsModel, ReorganisedTitleWhenOldFilesCanGoFirst) {
  check.canRemoveOldFirst = true;
  EXPECT_EQ(build("high", true).title, "launcher.downloads.title_reorganised");
}

// With 8 GB free and 8 GB to write, 3 GB of early freed files turn an error into a mere warning,
// and the pick can still be applied. Without them the row and the apply button are both off.
TEST_F(DownloadsModel, WarningsForTheSelectedTier) {
  struct Case {
    const char* name;
    PatchTier selected;
    int64_t free;
    const char* warningKey;
    const char* warningClass;
    bool apply;
  };
  const Case cases[] = {
      {"delete first", tier("high", 8 * GB, 0, 3 * GB), 8 * GB, "launcher.downloads.delete_first", "warn", true},
      {"nothing fits", tier("high", 8 * GB), 8 * GB, "launcher.downloads.nothing_fits{", "error", false},
      {"free unknown", tier("high", 8 * GB), -1, "", "", true},
      {"writes nothing", tier("high", 0), 0, "", "", true},
  };
  for (const Case& c : cases) {
    // A list of one makes the selected tier the only row, so the row and the button can be held to
    // the same answer.
    check.tiers = {c.selected};
    check.freeBytes = c.free;
    DownloadsPanelModel m = build("high", false);
    // An empty key in the table means no warning at all. It needs its own comparison, since any
    // text would pass a prefix test against an empty string.
    if (*c.warningKey) {
      EXPECT_EQ(m.warning.rfind(c.warningKey, 0), 0u) << c.name << ": " << m.warning;
    } else {
      EXPECT_EQ(m.warning, "") << c.name;
    }
    EXPECT_EQ(m.warningClass, c.warningClass) << c.name;
    EXPECT_EQ(m.applyEnabled, c.apply) << c.name;
    EXPECT_EQ(m.tiers[0].enabled, c.apply) << c.name;
  }
}

// A free space of -1 means unknown, not empty. Even full, which has no room at 15 GB, is then
// enabled, and no figure is shown that could mislead.
TEST_F(DownloadsModel, UnknownFreeSpaceShowsNoFreeTextAndEnablesEveryTier) {
  check.freeBytes = -1;
  DownloadsPanelModel m = build("full", true);
  EXPECT_EQ(m.freeText, "");
  EXPECT_EQ(m.warning, "");
  for (const DownloadsTierRow& r : m.tiers) EXPECT_TRUE(r.enabled) << r.key;
}

TEST_F(DownloadsModel, PickedTierMissingFromTheListCannotBeApplied) {
  EXPECT_FALSE(build("ultra", false).applyEnabled);
}

// Rows are sorted by the name shown and not by code. The ticks come from the picks: "de" is ticked
// though the check doesn't have it selected. The locked "en" is ticked although it isn't among the
// picks.
TEST_F(DownloadsModel, VoiceRowsAreNamedSortedAndLockedOnesTicked) {
  auto voice = [](const char* code, bool selected, bool locked) {
    PatchVoice v;
    v.code = code;
    v.totalBytes = 1024;
    v.selected = selected;
    v.locked = locked;
    return v;
  };
  // "zz" has no catalog entry: its code is its name.
  check.voices = {voice("fr", false, false), voice("en", false, true), voice("zz", true, false),
                  voice("de", false, false), voice("qps-ploc", false, false)};
  DownloadsPanelModel m = build("medium", false, {"de", "zz"});
  EXPECT_EQ(m.voicesHeading, "launcher.downloads.voices");
  std::vector<std::string> names, checked;
  for (const DownloadsVoiceRow& r : m.voices) {
    names.push_back(r.name);
    if (r.checked) checked.push_back(r.code);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Deutsch", "English", "Français", "Pseudo", "zz"}));
  EXPECT_EQ(checked, (std::vector<std::string>{"de", "en", "zz"}));
  EXPECT_TRUE(m.voices[1].locked);
}

}  // namespace
}  // namespace ivn
