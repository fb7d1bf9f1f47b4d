// The move offer of a translocated launcher: the offer line, the marker of a
// refusal, moving by rename or across volumes, what is opened, and what is
// never moved.
#include "launcher/apps/move_offer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "engine/base/env.h"
#include "launcher/apps/app_bundle.h"
#include "launcher/apps/bundle_ids.h"
#include "tests/launcher/apps/bundle_fixture.h"
#include "tests/support/process_env.h"

namespace fs = std::filesystem;
using namespace ivntest;

namespace {

using ScopedVar = OV::ScopedEnv;

// Makes the move offer to a launcher that seems to run from a translocation folder, with the
// player's answer preset through an environment variable, and checks the log lines and what lies
// on disk afterwards. The fixture puts a sealed launcher bundle in a temporary Downloads folder
// and points the Applications folder at a temporary one, so real folders are not touched. Tests
// call offer and then read lines, which holds the log of the latest call only. The apps layout is
// shared by the whole process, so it is set before each test and reset after it. Two plain tests
// at the end cover the detection of translocation and the display scale.
const std::vector<std::string> Texts = {"Move?", "Move it there?", "Open the one there?", "Move", "Open", "Not now"};

class MoveOffer : public ::testing::Test {
 protected:
  void SetUp() override {
    trustTestKey();
    ivn::AppsLayout layout;
    layout.ready = true;
    layout.dataRoot = dir / "root";
    // The running copy is said to be here, while the bundle to be moved lies in Downloads and is
    // passed to offer separately.
    layout.bundlePath = dir / "AppTranslocation/X/IVN.app";
    ivn::setAppsLayout(layout);
    fs::create_directories(dir / "Applications");
    makeBundle(real, ivn::launcherBundleId(), "0.12.7", IVN_STUB_CLIENT_BINARY);
    ASSERT_TRUE(seal(real));
  }
  void TearDown() override { ivn::setAppsLayout({}); }

  bool offer(const std::string& from) {
    lines.clear();
    // Texts go in by position: the title, the question for moving, the question for opening, the
    // two matching buttons and the refusal.
    return ivn::macOfferMoveToApplications(from, Texts, [this](const std::string& l) { lines.push_back(l); });
  }

  // Declared first because the members below build their paths from it, and destroyed last, after
  // the variables have been restored.
  TempDir dir;
  std::string real = dir / "Downloads/IVN.app";
  std::string marker = dir / "root/config/ivn/launcher_no_move";
  ScopedVar apps{"IVN_MAC_APPLICATIONS_DIR", dir / "Applications"};
  // With this set the target is only logged as "would open" and not started; tests that want a
  // real start clear it.
  ScopedVar noBrowser{"IVN_LAUNCHER_NO_BROWSER", "1"};
  std::vector<std::string> lines;
};

TEST_F(MoveOffer, ARefusalIsRememberedAndTheOfferNotMadeAgain) {
  ScopedVar answer("IVN_MAC_TEST_MOVE_ANSWER", "no");
  EXPECT_FALSE(offer(real));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[macapps] the offer: \"Move?\" / \"Move it there?\" [Move] [Not now]",
                       "[macapps] translocated; moving to Applications declined (not asked again: " + marker + ")"}));
  EXPECT_EQ(readFile(marker), "declined\n");
  // The answer is still preset, but no offer line appears: the marker is looked at before the
  // question is put.
  EXPECT_FALSE(offer(real));
  EXPECT_EQ(lines, std::vector<std::string>{"[macapps] translocated; moving to Applications was declined before"});
  EXPECT_TRUE(fs::exists(real));

  fs::remove(marker);
  // A folder in the marker's place counts as a refusal too, so its existence decides and not its
  // content.
  fs::create_directory(marker);
  EXPECT_FALSE(offer(real));
  EXPECT_EQ(lines, std::vector<std::string>{"[macapps] translocated; moving to Applications was declined before"});
}

TEST_F(MoveOffer, AnOfferThatCannotBeShownWritesNoMarker) {
  // Without a preset answer the offer goes to the real message box, which cannot open once both
  // display variables are gone. That is no refusal, so no marker may be written.
  ScopedVar answer("IVN_MAC_TEST_MOVE_ANSWER", std::nullopt);
  // The message box reads these itself.
  ovtest::ScopedProcessEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_FALSE(offer(real));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(lines.back(), "[macapps] translocated; the offer could not be shown (asked again next time)");
  EXPECT_TRUE(fs::exists(real));
}

TEST_F(MoveOffer, AcceptedTheBundleMovesByRenameUnderItsName) {
  ScopedVar answer("IVN_MAC_TEST_MOVE_ANSWER", "yes");
  const std::string target = dir / "Applications/IVN.app";
  // With the slash at the end the last part of the path is empty, yet the bundle must keep the
  // name IVN.app and the log must show the path without the slash.
  ASSERT_TRUE(offer(real + "/"));
  EXPECT_EQ(lines, (std::vector<std::string>{"[macapps] the offer: \"Move?\" / \"Move it there?\" [Move] [Not now]",
                                             "[macapps] moved " + real + " -> " + target,
                                             "[macapps] (IVN_LAUNCHER_NO_BROWSER) would open " + target}));
  EXPECT_FALSE(fs::exists(real));
  EXPECT_TRUE(ivn::macCheckAppBundle(target, ivn::launcherBundleId(), nullptr));
}

TEST_F(MoveOffer, AFolderNotNamedLikeABundleMovesAsIVNApp) {
  ScopedVar answer("IVN_MAC_TEST_MOVE_ANSWER", "yes");
  fs::rename(real, dir / "Downloads/launcher-copy");
  ASSERT_TRUE(offer(dir / "Downloads/launcher-copy"));
  EXPECT_TRUE(fs::is_directory(dir / "Applications/IVN.app"));
}

TEST_F(MoveOffer, OnlyASoundLauncherBundleIsMoved) {
  ScopedVar answer("IVN_MAC_TEST_MOVE_ANSWER", "yes");
  // Changed after sealing, so even an accepted offer must leave the bundle where it is.
  writeFile(real + "/Contents/Resources/a.txt", "changed");
  EXPECT_FALSE(offer(real));
  EXPECT_EQ(lines.back(),
            "[macapps] not moving " + real + ": signature invalid (Contents/Resources/a.txt changed)");
  EXPECT_TRUE(fs::exists(real));
  EXPECT_FALSE(fs::exists(dir / "Applications/IVN.app"));

  const std::string folder = dir / "Downloads/plain";
  fs::create_directories(folder + "/stuff");
  EXPECT_FALSE(offer(folder));
  EXPECT_EQ(lines.back(), "[macapps] not moving " + folder + ": not code (no seal)");
  EXPECT_TRUE(fs::exists(folder + "/stuff"));
}

TEST_F(MoveOffer, AnExistingTargetIsOpenedNotReplaced) {
  ScopedVar answer("IVN_MAC_TEST_MOVE_ANSWER", "yes");
  // A link that leads nowhere is the hard case: fs::exists follows it and says there is nothing.
  // The target must still count as taken, and the link must survive.
  fs::create_symlink(dir / "nowhere", dir / "Applications/IVN.app");
  ASSERT_TRUE(offer(real));
  EXPECT_EQ(lines.front(), "[macapps] the offer: \"Move?\" / \"Open the one there?\" [Open] [Not now]");
  EXPECT_TRUE(fs::exists(real));
  EXPECT_TRUE(fs::is_symlink(dir / "Applications/IVN.app"));

  // Now the target is really opened. As the link leads nowhere this fails, and offer returns false
  // although the player agreed.
  ScopedVar open("IVN_LAUNCHER_NO_BROWSER", std::nullopt);
  EXPECT_FALSE(offer(real));
  EXPECT_EQ(lines.back(), "[macapps] could not open " + dir / "Applications/IVN.app" + ": no executable in its Info.plist");
}

TEST_F(MoveOffer, AcrossVolumesTheCopyIsCheckedBeforeTheSourceGoes) {
  if (::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no second volume";
  struct stat a {}, b {};
  ::stat(dir.path().c_str(), &a);
  ::stat("/dev/shm", &b);
  // Within one volume a plain rename works and the copying would not be tested, so the test needs
  // two different devices.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same volume";
  // A writable array, because mkdtemp puts the name it chose in place of the X characters.
  char pattern[] = "/dev/shm/ivn-apps-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string other = pattern;
  ScopedVar answer("IVN_MAC_TEST_MOVE_ANSWER", "yes");
  ScopedVar there("IVN_MAC_APPLICATIONS_DIR", other);
  ScopedVar open("IVN_LAUNCHER_NO_BROWSER", std::nullopt);
  // The started copy inherits this variable, and the stub inside it writes its record there.
  ScopedVar record("IVN_STUB_RECORD", dir / "record.txt");
  const bool moved = offer(real);
  EXPECT_TRUE(moved) << lines.back();
  EXPECT_FALSE(fs::exists(real));
  EXPECT_TRUE(ivn::macCheckAppBundle(other + "/IVN.app", ivn::launcherBundleId(), nullptr));
  EXPECT_EQ(lines.back(), "[macapps] started " + other + "/IVN.app; this translocated copy quits");
  // The copy starts on its own schedule, so its record is awaited for up to about 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(dir / "record.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(dir / "record.txt")) << "the moved copy was started";
  std::error_code ignored;
  // This folder is outside dir and must be removed by hand; the error code keeps a failure from
  // throwing.
  fs::remove_all(other, ignored);
}

TEST(Translocation, OnlyATranslocationFolderOrTheTestVariableCounts) {
  ScopedVar forced("IVN_MAC_TEST_TRANSLOCATED", std::nullopt);
  ivn::AppsLayout layout;
  layout.bundlePath = "/Users/p/Downloads/IVN.app";
  ivn::setAppsLayout(layout);
  std::string realPath = "untouched";
  EXPECT_FALSE(ivn::macTranslocatedOriginalPath(&realPath));
  layout.bundlePath = "/private/var/folders/x/AppTranslocation/1234/d/IVN.app";
  ivn::setAppsLayout(layout);
  EXPECT_TRUE(ivn::macTranslocatedOriginalPath(&realPath));
  // The folder name alone is enough to detect translocation, but it does not tell the original
  // path, so the string is left alone.
  EXPECT_EQ(realPath, "untouched") << "no real path can be asked for";
  // The layout still names a translocation folder, so what this adds is the path: the variable's
  // value comes back as the original one.
  ScopedVar test("IVN_MAC_TEST_TRANSLOCATED", "/somewhere/IVN.app");
  EXPECT_TRUE(ivn::macTranslocatedOriginalPath(&realPath));
  EXPECT_EQ(realPath, "/somewhere/IVN.app");
  ivn::setAppsLayout({});
}

TEST(DisplayScale, RatiosOutsideOneToFourReadAsOne) {
  // Both ends belong to the range, so 4 stays 4. A ratio outside is not pulled to the nearest end:
  // 6 gives 1 and not 4, and 0 gives 1 as well.
  const std::pair<float, float> cases[] = {{2880.0f / 1440.0f, 2.0f}, {1.0f, 1.0f}, {4.0f, 4.0f}, {1.5f, 1.5f},
                                           {0.5f, 1.0f}, {6.0f, 1.0f}, {0.0f, 1.0f}};
  for (auto [ratio, scale] : cases) EXPECT_EQ(ivn::displayScaleWithin(ratio), scale) << ratio;
}

}  // namespace
