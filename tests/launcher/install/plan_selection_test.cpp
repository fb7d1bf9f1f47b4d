// planPatch over origins made in code: which tier and voices it settles,
// what it lists as not kept, rollbacks, execute bits and the free-space figure.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "launcher/install/patch_plan.h"
#include "tests/launcher/install/patch_fixture.h"

namespace {

using namespace ivntest;

// Gathers everything one planPatch run hands back, so a test can check the outputs side by side.
struct Plan {
  bool ok = false;
  ivn::PatchStatus status;
  ivninstall::Manifest manifest;
  std::vector<ivninstall::TreeEntry> downloads;
  installsel::Selection selection;
  // Starts at a value that is neither of the two the tests expect (0 and 1), which shows that
  // planPatch really set it.
  int notAccepted = -1;
};

// Runs planPatch with the public half of the key pair the origins are signed with. Progress
// reports are dropped, and a null choice leaves the tier and voices to be settled from the install
// folder and the release.
Plan plan(const std::string& origin, const std::string& install, bool repair = false,
          const ivn::PatchChoice* choice = nullptr) {
  Plan p;
  p.ok = ivn::planPatch(origin, install, releaseKeys().pub, repair, p.status, p.manifest, p.downloads,
                        [](const ivn::PatchStatus&) {}, nullptr, &p.notAccepted, nullptr, choice, p.selection);
  return p;
}

// The game tree and the install folder are separate, so a test states the release with make() and
// then puts on disk only what the player already has. An install folder left alone is an empty
// install.
class PlanSelection : public ::testing::Test {
 protected:
  void make(const std::vector<GameFile>& files, const OriginOptions& o = {}) {
    // The tree has to be on disk first, because the origin is built from that folder.
    writeTree(game.path(), files);
    buildOrigin(game.path(), originDir.path(), o);
  }
  std::string origin() const { return folderOrigin(originDir.path()); }
  TempDir game, originDir, install;
};

TEST_F(PlanSelection, OnlyFullAndLowOfferedPicksFullAndAsks) {
  make({{"Bin/tex/full/a.pak", "F"}, {"Bin/tex/low/a.pak", "L"}, {"Bin/Engine.pak", "E"}});
  writeTree(install.path(), {{"Bin/tex/low/a.pak", "L"}});
  LogCapture log;
  const Plan p = plan(origin(), install.path());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.status.tier, "full");
  EXPECT_TRUE(p.status.tierNotChosen);
  ASSERT_EQ(p.status.tiers.size(), 2u);
  EXPECT_EQ(p.status.tiers[0].name, "full");
  EXPECT_EQ(p.status.tiers[0].freedBytes, 1);  // the low file on disk goes with full
  // The low file is in the release and on disk, but the settled tier does not want it.
  EXPECT_EQ(p.selection.notKept, std::vector<std::string>{"Bin/tex/low/a.pak"});
  EXPECT_TRUE(log.contains("[patcher] selection: tier full (not chosen yet)")) << log.text();
}

TEST_F(PlanSelection, StoredTierNoLongerOfferedIsDropped) {
  make({{"Bin/tex/high/a.pak", "H"}, {"Bin/tex/low/a.pak", "L"}});
  // The stored choice names a tier this release does not have. The plan falls back to high and
  // reports the tier as not chosen, so the stale choice is not taken for the player's own.
  ivntest::writeFile(install / ".ivn-install-options", ivn::formatInstallOptions({"medium", {}}));
  const Plan p = plan(origin(), install.path());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.status.tier, "high");
  EXPECT_TRUE(p.status.tierNotChosen);
}

TEST_F(PlanSelection, WithoutDesktopTiersAndroidFilesAreNotKept) {
  make({{"Bin/Engine.pak", "E"}, {"Bin/a.pak", "S"}});
  // Re-publish with an Android tier component on one file.
  ivninstall::Manifest m = buildOrigin(game.path(), originDir.path());
  // The entry is picked by its place in the manifest, and later checks use its path from there, so
  // the test does not depend on which of the two files comes second.
  m.tree[1].component = "tex-standard";
  // The changed manifest must be signed again, or it would not match the public key that plan()
  // passes.
  ivnrelease::publishManifest(originDir.path(), m, releaseKeys().priv, nullptr);
  writeTree(install.path(), {{m.tree[1].path, "S"}});
  LogCapture log;
  const Plan p = plan(origin(), install.path());
  ASSERT_TRUE(p.ok);
  EXPECT_FALSE(p.selection.hasTiers);
  EXPECT_TRUE(p.status.tiers.empty());
  EXPECT_EQ(p.status.currentTier.name, "");
  // Both files hold one byte, so a total of 1 means the Android file is left out of the figure.
  EXPECT_EQ(p.status.currentTier.totalBytes, 1);
  EXPECT_EQ(p.selection.notKept, std::vector<std::string>{m.tree[1].path});
  // The one download is the file without a tier component, which is not on disk yet.
  ASSERT_EQ(p.downloads.size(), 1u);
  EXPECT_TRUE(log.contains("tier (none: no tiers)"));
}

TEST_F(PlanSelection, VoicesOnDiskAreKeptAndCountedWhenAbsent) {
  make({{"Bin/packs/vlang_de_1.pak", "DD"}, {"Bin/packs/vlang_fr_1.pak", "FFF"}, {"Bin/packs/vlang_en_1.pak", "E"}});
  writeTree(install.path(), {{"Bin/packs/vlang_de_1.pak", "DD"}});
  const Plan p = plan(origin(), install.path());
  ASSERT_TRUE(p.ok);
  // "de" comes from the pack on disk and "en" from the interface language. Nothing asks for "fr".
  EXPECT_EQ(p.selection.voiceLangs, (std::vector<std::string>{"de", "en"}));
  ASSERT_EQ(p.status.voices.size(), 3u);
  EXPECT_EQ(p.status.voices[0].code, "de");
  EXPECT_EQ(p.status.voices[0].keptBytes, 2);
  EXPECT_TRUE(p.status.voices[1].locked);  // en: the interface's voice
  EXPECT_EQ(p.status.voices[2].code, "fr");
  // A voice that is not selected still reports what it would cost: the three bytes of "FFF".
  EXPECT_EQ(p.status.voices[2].downloadBytes, 3);
  EXPECT_FALSE(p.status.voices[2].selected);
  EXPECT_EQ(p.downloads.size(), 1u);  // en only
}

TEST_F(PlanSelection, RollbackIsRefusedOutsideRepair) {
  make({{"Bin/Engine.pak", "E"}}, {.version = "0.12.6", .build = "1"});
  // The installed version is read from this file, so writing it is enough to make the origin's
  // 0.12.6 a step back.
  ivntest::writeFile(install / ".ivn-patch-version", ivn::formatVersionFile({"0.12.7", "2"}));
  const Plan refused = plan(origin(), install.path());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.status.errorKey, "launcher.patch.rollback");
  EXPECT_EQ(refused.status.installedVersion, "0.12.7");
  EXPECT_EQ(refused.notAccepted, 1);
  // Capturing starts after the refused run, so the log line checked below can only come from the
  // repair.
  LogCapture log;
  const Plan repair = plan(origin(), install.path(), true);
  EXPECT_TRUE(repair.ok);
  EXPECT_EQ(repair.notAccepted, 0);
  EXPECT_TRUE(log.contains("[patcher] repair: going back from 0.12.7 (build 2) to 0.12.6 (build 1)"));
}

TEST_F(PlanSelection, CurrentFileGetsItsExecuteBitBack) {
  make({{"Bin/Client", "run me", true}});
  // The bytes match the release and only the execute bit is missing, so the plan has to mend the
  // mode without listing a download.
  writeTree(install.path(), {{"Bin/Client", "run me", false}});
  ScopedEnv fake("IVN_PATCH_FREE_BYTES", "5000");
  LogCapture log;
  const Plan p = plan(origin(), install.path());
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.downloads.empty());
  struct stat st;
  ::stat((install / "Bin/Client").c_str(), &st);
  // Only the execute bits are compared, which keeps the result independent of the umask the file
  // was created under.
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  EXPECT_EQ(p.status.freeBytes, 5000);
  EXPECT_TRUE(log.contains("[patcher] TEST: free space reported as 5000 B (IVN_PATCH_FREE_BYTES)"));
}

}  // namespace
