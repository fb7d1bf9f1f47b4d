#include "launcher/core/downloads_panel.h"

#include <gtest/gtest.h>

#include "tests/launcher/core/flow_fixture.h"

namespace ivn {
namespace {

using testing::FlowTest;

constexpr int64_t GBytes = 1000000000;

PatchTier wholeTier(const char* name, int64_t write, int64_t freed = 0, int64_t early = -1) {
  return PatchTier{name, write, freed, write, write, early};
}

// A selected voice counts as wholly on disk, an unselected one as not there at all. Ticking the
// latter therefore adds its full size to the tiers.
PatchVoice voice(const char* code, int64_t bytes, bool selected, bool locked = false) {
  PatchVoice v;
  v.code = code;
  v.downloadBytes = v.totalBytes = v.writeBytes = bytes;
  v.keptBytes = v.occupiedBytes = selected ? bytes : 0;
  v.selected = selected;
  v.locked = locked;
  return v;
}

class DownloadsPanel : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    lastCheck.tiers = {wholeTier("full", 30 * GBytes), wholeTier("high", 8 * GBytes),
                       wholeTier("medium", 4 * GBytes), wholeTier("low", 2 * GBytes)};
    lastCheck.tier = "medium";
    lastCheck.freeBytes = 15 * GBytes;
    lastCheck.voices = {voice("en", GBytes, true, true), voice("de", 2 * GBytes, true), voice("fr", 3 * GBytes, false)};
    lastCheckValid = true;
    // Passes the panel starts go nowhere: this origin does not exist.
    setEnv("IVN_PATCH_ORIGIN", origin + "/none");
  }
  const DownloadsTierRow& row(const std::string& key) {
    for (const DownloadsTierRow& r : panel.tiers)
      if (r.key == key) return r;
    static DownloadsTierRow none;
    ADD_FAILURE() << "no row " << key;
    return none;
  }
};

// Without a valid check, opening builds nothing. With one, the picks start from the installed tier
// and the voices the check has selected, so an untouched panel asks for no change.
TEST_F(DownloadsPanel, OpensOnlyWithACheckAndPicksWhatIsInstalled) {
  lastCheckValid = false;
  openDownloadsPanel();
  EXPECT_EQ(panelBuilds, 0);

  lastCheckValid = true;
  openDownloadsPanel();
  EXPECT_EQ(panelBuilds, 1);
  EXPECT_EQ(panelTier, "medium");
  EXPECT_FALSE(panelFirstChoice);
  EXPECT_EQ(panelVoices, (std::vector<std::string>{"en", "de"}));
  EXPECT_TRUE(log.has("[launcher] Downloads panel: tier medium, free 15000000000 B"));
}

TEST_F(DownloadsPanel, FirstChoicePicksAFittingTierAndLogsUnknownFreeSpace) {
  lastCheck.tierNotChosen = true;
  openDownloadsPanel();
  EXPECT_EQ(panelTier, "medium");  // high leaves under ten gigabytes
  EXPECT_TRUE(log.has("[launcher] Downloads panel: tier medium (first choice), free 15000000000 B"));

  lastCheck.freeBytes = -1;
  openDownloadsPanel();
  EXPECT_EQ(panelTier, "high");
  EXPECT_TRUE(log.has("[launcher] Downloads panel: tier high (first choice), free -1 B"));

  lastCheck.freeBytes = GBytes;  // nothing fits: the smallest
  openDownloadsPanel();
  EXPECT_EQ(panelTier, "low");
}

TEST_F(DownloadsPanel, VoiceTicksMoveTheTierFigures) {
  openDownloadsPanel();
  const std::string before = row("high").sizes;
  // The action toggles: a second one below takes the voice out again and must bring back exactly
  // the earlier sizes.
  downloadsAction("voice:fr");  // not installed: adds its share
  EXPECT_EQ(panelVoices, (std::vector<std::string>{"en", "de", "fr"}));
  EXPECT_NE(row("high").sizes, before);
  downloadsAction("voice:fr");
  EXPECT_EQ(row("high").sizes, before);
  downloadsAction("voice:en");  // locked: stays ticked whatever the picks say
  bool enChecked = false;
  for (const DownloadsVoiceRow& v : panel.voices) enChecked |= v.code == "en" && v.checked && v.locked;
  EXPECT_TRUE(enChecked);
  downloadsAction("tier:low");
  EXPECT_TRUE(row("low").selected);
  EXPECT_FALSE(row("medium").selected);
  // An unknown action is ignored. The close count below comes from the cancel alone.
  downloadsAction("bogus");
  downloadsAction("cancel");
  EXPECT_EQ(panelCloses, 1);
  EXPECT_EQ(panelTier, "low");  // picks survive a cancel
}

// Apply starts a pass only if the picks differ from what is installed or the last check still has
// bytes to fetch. The test first has neither, then sets 100 bytes to fetch and sends the same
// picks again.
TEST_F(DownloadsPanel, ApplyWithNothingChangedStartsNoPass) {
  openDownloadsPanel();
  downloadsAction("apply");
  EXPECT_TRUE(log.has("[launcher] Downloads: nothing changed"));
  EXPECT_EQ(launcherState, Idle);
  EXPECT_FALSE(choicePending);

  // The same picks with an update pending do start one.
  lastCheck.bytesToFetch = 100;
  downloadsAction("apply");
  EXPECT_EQ(launcherState, Patching);
  EXPECT_TRUE(downloadOnlyRun);
  EXPECT_EQ(appliedChoice.tier, "medium");
  EXPECT_EQ(appliedChoice.voiceLangs, (std::vector<std::string>{"en", "de"}));
  // The pass is run to its end so that it isn't left in progress when the test finishes.
  ASSERT_TRUE(runPatchFrames());
}

// Full needs 30 GB with 15 GB free. Applying it builds the panel once more and leaves it open,
// with no pass started.
TEST_F(DownloadsPanel, ApplyOfATierWithoutRoomOnlyRedraws) {
  openDownloadsPanel();
  downloadsAction("tier:full");
  const int builds = panelBuilds;
  EXPECT_FALSE(panel.applyEnabled);
  downloadsAction("apply");
  EXPECT_EQ(panelBuilds, builds + 1);
  EXPECT_EQ(panelCloses, 0);
  EXPECT_EQ(launcherState, Idle);
}

TEST_F(DownloadsPanel, ApplyThatNeedsOldFilesGoneFirstSaysSo) {
  lastCheck.tiers = {wholeTier("high", 14 * GBytes + kGiB / 2, 0, 4 * GBytes), wholeTier("low", 2 * GBytes)};
  lastCheck.tier = "low";
  openDownloadsPanel();
  downloadsAction("tier:high");
  EXPECT_EQ(panel.warning, "launcher.downloads.delete_first");
  EXPECT_TRUE(panel.applyEnabled);
  downloadsAction("apply");
  EXPECT_TRUE(appliedChoice.removeOldFirst);
  EXPECT_TRUE(log.has("[launcher] Downloads: tier high, voice languages en,de, old files removed first"));
  ASSERT_TRUE(runPatchFrames());
  EXPECT_FALSE(downloadOnlyRun);  // the pass failed: cleared with the error
}

TEST_F(DownloadsPanel, ApplyOutsideIdleAndStoppedDoesNothing) {
  openDownloadsPanel();
  // With bytes to fetch, this apply would start a pass from Idle. The launcher state alone holds
  // it back, and the panel stays open.
  lastCheck.bytesToFetch = 100;
  launcherState = Preflight;
  downloadsAction("apply");
  EXPECT_EQ(launcherState, Preflight);
  EXPECT_EQ(panelCloses, 0);
  EXPECT_FALSE(choicePending);
}

}  // namespace
}  // namespace ivn
