/*
 * Checks the launcher's update flow: the choice of patch origin and manifest key, the pre-check
 * that looks for an update, and the patch pass that installs one. Most tests start a worker
 * through a button or menu action, run frames until the worker's outcome has been taken, then
 * compare shared state such as launcherState, ui and lastCheck. A second round within a test first
 * settles the workers and then puts the state back by hand. The last tests write a worker's status
 * themselves and poll once, so progress texts are checked without a real pass.
 */
#include "engine/base/env.h"
#include "launcher/core/patch_workers.h"
#include "launcher/install/version_compare.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/core/patch_origin.h"
#include "launcher/install/test_hooks.h"
#include "tests/launcher/core/flow_fixture.h"

namespace ivn {
namespace {

using testing::FlowTest;
using testing::Release;

// The minimum launcher version is compared with the one version rule of the install layer.
TEST(PatchWorkerVersions, MinimumLauncherVersionUsesTheReleaseRule) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"0.12.8", "0.12.7", true},  {"0.12.7", "0.12.7", false}, {"0.12", "0.12.7", false},
      {"0.13", "0.12.7", true},    {"1", "0.12.7", true},       {"0.12.7.1", "0.12.7", true},
      {"0.12.10", "0.12.9", true}, {"0.12.7rc", "0.12.7", false}, {"0.12.8b", "0.12.7", true},
      {"", "0.12.7", false},       {"v0.13", "0.12.7", true},   {"v0.12.7", "0.12.7", false},
      {"0.12.8+3", "0.12.7", true}, {"0.12.8-rc1", "0.12.7", true}, {"0.12.7-rc1", "0.12.7", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ivninstall::IsNewerVersion(c.candidate, c.current), c.newer) << c.candidate;
}

TEST(PatchOrigin, FromTheEnvironmentWithATrailingSlash) {
  // A slash is added only where it is lacking. A null value unsets the variable, and an empty one
  // gives the same result: the built-in origin.
  const std::pair<const char*, std::string> cases[] = {
      {"https://p.example/base", "https://p.example/base/"},
      {"https://p.example/base/", "https://p.example/base/"},
      {"/srv/origin", "/srv/origin/"},
      {"", kBuiltInPatchOrigin},
      {nullptr, kBuiltInPatchOrigin},
  };
  for (const auto& [value, expect] : cases) {
    OV::ScopedEnv set("IVN_PATCH_ORIGIN", value);
    EXPECT_EQ(patchOrigin(), expect);
  }
}

TEST(PatchOrigin, ATestKeyIsTrustedOnlyWhenItHoldsAPublicKeyBlock) {
  const std::string dir = testing::makeTempDir("keyfile");
  const std::string good = dir + "/good.pem", bare = dir + "/bare.pem", tiny = dir + "/tiny.pem";
  testing::writeFile(good, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
  testing::writeFile(bare, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  testing::writeFile(tiny, "PUBLIC");
  struct Case {
    std::string path;
    bool trusted;
    const char* logPrefix;  // null: no line
  };
  // An empty path is the ordinary case, so it says nothing. A file that is missing or has no
  // public key block falls back to the release key and leaves a line in the log. A certificate
  // does not count, although it is framed in the same way.
  const Case cases[] = {
      {"", false, nullptr},
      {good, true, "[patcher] TRUSTING THE TEST KEY in "},
      {bare, false, "[patcher] cannot read IVN_PATCH_PUBKEY_FILE "},
      {tiny, false, "[patcher] cannot read IVN_PATCH_PUBKEY_FILE "},
      {dir + "/missing.pem", false, "[patcher] cannot read IVN_PATCH_PUBKEY_FILE "},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so that a line from an earlier one cannot satisfy or spoil
    // the check for silence.
    ovtest::LogCapture log;
    const std::string key = chooseManifestKey(c.path);
    EXPECT_EQ(key, c.trusted ? testing::readFile(c.path) : std::string(kReleasePublicKeyPem)) << c.path;
    EXPECT_EQ(log.taken().empty(), c.logPrefix == nullptr) << c.path;
    if (c.logPrefix) {
      EXPECT_TRUE(log.hasPrefix(c.logPrefix)) << c.path;
    }
  }
  std::error_code ec;
  testing::fs::remove_all(dir, ec);
}

// The key file is a test hook: a build without hooks verifies every manifest
// with the release key, whatever the environment names.
TEST(PatchOrigin, ABuildWithoutTestHooksIgnoresTheKeyFile) {
  if (patchTestHooksBuilt()) GTEST_SKIP() << "a build with test hooks trusts the key file";
  const std::string dir = testing::makeTempDir("keyfile-release");
  const std::string good = dir + "/good.pem";
  testing::writeFile(good, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
  {
    OV::ScopedEnv keyFile("IVN_PATCH_PUBKEY_FILE", good);
    EXPECT_EQ(manifestPublicKey(), std::string(kReleasePublicKeyPem));
  }
  std::error_code ec;
  testing::fs::remove_all(dir, ec);
}

// Three files, which is where the count of 3 in the pre-check tests comes from. The build name
// follows the version, so releases of different versions also differ in their build.
Release smallRelease(const char* version = "1.0.0") {
  Release r;
  r.version = version;
  r.build = std::string("b-") + version;
  r.files = {{"Bin/a.txt", std::string(3000, 'a')}, {"Bin/b.txt", "bee"}, {"Docs/c.txt", "sea"}};
  return r;
}

using PatchWorkers = FlowTest;

TEST_F(PatchWorkers, PendingUpdateThenPlayInstallsAndGoesOnToThePreflight) {
  REQUIRE_RELEASE_TOOL();
  ASSERT_TRUE(makeRelease(smallRelease("1.2.0")));
  startPreCheck();
  // Already set by startPreCheck, before a frame has polled the worker.
  EXPECT_EQ(ui.playSub, "launcher.sub.checking{version=0.12.7}");
  ASSERT_TRUE(runPreCheckFrames());
  EXPECT_TRUE(lastCheckValid);
  EXPECT_EQ(lastCheck.filesToFetch, 3);
  EXPECT_EQ(ui.playState, PlayUpdate);
  // Only the start of the label is compared, which leaves the download size open.
  EXPECT_EQ(ui.playLabel.rfind("launcher.play.update{size=", 0), 0u) << ui.playLabel;
  EXPECT_NE(ui.playSub.find("from=0.12.7,to=1.2.0"), std::string::npos) << ui.playSub;
  EXPECT_EQ(ui.defaultPlaySub, "launcher.sub.pending{version=0.12.7}");
  EXPECT_TRUE(log.hasPrefix("[launcher] update pre-check: 3 files, "));
  EXPECT_EQ(clientVersion, "0.12.7");  // not replaced while an update is pending

  // With an update pending, Play starts a patch pass; when that succeeds, the flow moves on to
  // Preflight without another press. The installed version is taken over only then.
  playAction();
  EXPECT_EQ(launcherState, Patching);
  EXPECT_EQ(ui.playState, PlayBusy);
  ASSERT_TRUE(runPatchFrames());
  EXPECT_EQ(launcherState, Preflight);
  EXPECT_EQ(clientVersion, "1.2.0");
  EXPECT_EQ(ui.playLabel, "launcher.play.signing_in");
  EXPECT_EQ(ui.progress, -1);
  EXPECT_EQ(testing::readFile(install + "/Docs/c.txt"), "sea");

  // The next pre-check finds it current.
  settleWorkers();
  // The flow stands at Preflight after the pass, so the test puts it back to Idle, a state in
  // which the result of a pre-check is taken.
  launcherState = Idle;
  startPreCheck();
  ASSERT_TRUE(runPreCheckFrames());
  EXPECT_EQ(ui.playState, PlayReady);
  EXPECT_EQ(ui.playLabel, "launcher.play.play");
  EXPECT_EQ(ui.defaultPlaySub, "launcher.sub.up_to_date{version=1.2.0}");
  EXPECT_TRUE(log.has("[launcher] update pre-check: up to date (v1.2.0)"));
}

TEST_F(PatchWorkers, PreCheckEndingAfterPlayIsIgnored) {
  REQUIRE_RELEASE_TOOL();
  ASSERT_TRUE(makeRelease(smallRelease()));
  startPreCheck();
  startPatch(false);  // Play at once: cancels the pre-check
  // Starting the pass only asks the pre-check to cancel. Its thread may still be running, hence
  // the wait below.
  EXPECT_TRUE(preCheckWorker().cancel.load());
  while (preCheckWorker().running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The wait above did not poll, so this single call is the one that meets the finished check
  // while the pass holds the Patching state.
  pollPreCheck();  // still Patching
  EXPECT_TRUE(log.has("[launcher] update pre-check finished after Play was pressed - ignored"));
  EXPECT_FALSE(lastCheckValid);
  // An ignored check still counts as finished, although its result is thrown away.
  EXPECT_TRUE(preCheckWorker().finishedOnce);
  ASSERT_TRUE(runPatchFrames());
  EXPECT_EQ(launcherState, Preflight);
}

// A pre-check the player asked for from an error screen (the menu's Downloads)
// is taken like one in Idle; one that a patch pass cancelled stays ignored
// on the error screen the pass left.
TEST_F(PatchWorkers, PreCheckResultIsTakenInStoppedUnlessAPassCancelledIt) {
  REQUIRE_RELEASE_TOOL();
  ASSERT_TRUE(makeRelease(smallRelease()));
  launcherState = Stopped;
  menuAction("downloads");
  // Remembers that the menu asked for the panel. The finished check then opens it once and clears
  // the flag.
  EXPECT_TRUE(reopenDownloads);
  ASSERT_TRUE(runPreCheckFrames());
  EXPECT_FALSE(log.has("[launcher] update pre-check finished after Play was pressed - ignored"));
  EXPECT_TRUE(lastCheckValid);
  EXPECT_FALSE(reopenDownloads);
  EXPECT_EQ(panelBuilds, 1);
  EXPECT_EQ(ui.playState, PlayUpdate);

  // Play cancels a pre-check; the pass fails at once and stops the launcher
  // before the cancelled check ends: the error screen stays as it is.
  settleWorkers();
  // Clears what the first half left behind, so that the checks below speak only of the cancelled
  // pre-check.
  lastCheckValid = false;
  panelBuilds = 0;
  launcherState = Idle;
  startPreCheck();
  // Must be set before startPatch, so that the pass meets an origin that does not exist and ends
  // in Stopped.
  setEnv("IVN_PATCH_ORIGIN", origin + "/nothing-here");
  startPatch(false);
  ASSERT_TRUE(runPatchFrames());
  EXPECT_EQ(launcherState, Stopped);
  // Kept from the failed pass, to show that the cancelled check does not overwrite it when it
  // ends.
  const std::string errorLabel = ui.playLabel;
  ASSERT_TRUE(runPreCheckFrames());
  EXPECT_EQ(launcherState, Stopped);
  EXPECT_EQ(ui.playState, PlayError);
  EXPECT_EQ(ui.playLabel, errorLabel);
  EXPECT_FALSE(lastCheckValid);
}

TEST_F(PatchWorkers, NoPreCheckUnderTheSwitches) {
  // Either switch alone is enough. The empty text shows that not even the "checking" message is
  // set.
  for (const char* name : {"IVN_NO_PATCH", "IVN_LAUNCHER_UI_DEMO"}) {
    OV::ScopedEnv on(name, "1");
    startPreCheck();
    EXPECT_FALSE(preCheckWorker().started) << name;
    EXPECT_EQ(ui.playSub, "") << name;
  }
}

TEST_F(PatchWorkers, FailedPassShowsItsReasonAndStops) {
  setEnv("IVN_PATCH_ORIGIN", origin + "/nothing-here");
  startPreCheck();
  ASSERT_TRUE(runPreCheckFrames());
  EXPECT_FALSE(lastCheckValid);
  // A failed pre-check is no error on the button: Play stays ready and the text under it names the
  // problem. It takes a failed pass to reach PlayError and Stopped.
  EXPECT_EQ(ui.playState, PlayReady);
  EXPECT_EQ(ui.defaultPlaySub, "launcher.sub.check_failed{version=0.12.7}");
  EXPECT_TRUE(log.has("[launcher] update pre-check failed (launcher.patch.unreachable) - Play runs the full check"));

  // Set by hand to show that a failed pass clears it, so it cannot carry over to the next Play.
  downloadOnlyRun = true;
  playAction();
  ASSERT_TRUE(runPatchFrames());
  EXPECT_EQ(launcherState, Stopped);
  EXPECT_EQ(ui.status, "launcher.error.update_failed_reason{reason=launcher.patch.unreachable}");
  EXPECT_TRUE(ui.statusIsError);
  EXPECT_EQ(ui.playState, PlayError);
  EXPECT_FALSE(downloadOnlyRun);
}

TEST_F(PatchWorkers, OfflineModeFallsBackToTheInstalledClientOnlyWhenNothingWasFetched) {
  REQUIRE_RELEASE_TOOL();
  ASSERT_TRUE(installRelease(smallRelease()));
  setEnv("IVN_PATCH_ORIGIN", origin + "/gone");
  struct Case {
    const char* name;
    std::string client;
    bool startsOffline;
  };
  // The same failed update ends in two ways. With a client path the installed arena is started
  // once and the state is Launching; without one it is Stopped. A text file can serve as the
  // client because the fixture only counts the offline starts.
  const Case cases[] = {{"client present", install + "/Bin/a.txt", true}, {"no client", "", false}};
  for (const Case& c : cases) {
    actions.clientExecutable = c.client;
    // The counter runs on across the cases, so it is reset to let each case expect its own 0 or 1.
    actions.offlineStarts = 0;
    launcherState = Idle;
    playArena();
    ASSERT_TRUE(runPatchFrames()) << c.name;
    EXPECT_EQ(actions.offlineStarts, c.startsOffline ? 1 : 0) << c.name;
    EXPECT_EQ(launcherState, c.startsOffline ? Launching : Stopped) << c.name;
    if (c.startsOffline) {
      EXPECT_TRUE(log.has("[launcher] update check failed (launcher.patch.unreachable) - starting the installed arena"));
    }
    settleWorkers();
  }
}

// An offline attempt that failed leaves no trace on the next Play: a Play
// whose pass succeeds signs in instead of starting the offline client.
TEST_F(PatchWorkers, PlayAfterAFailedOfflineAttemptSignsIn) {
  REQUIRE_RELEASE_TOOL();
  setEnv("IVN_PATCH_ORIGIN", origin + "/gone");
  playTutorial();
  ASSERT_TRUE(runPatchFrames());
  EXPECT_EQ(launcherState, Stopped);  // nothing installed to fall back on
  settleWorkers();

  setEnv("IVN_PATCH_ORIGIN", origin);
  ASSERT_TRUE(makeRelease(smallRelease("1.2.0")));
  playAction();
  ASSERT_TRUE(runPatchFrames());
  // Covers both passes: the first had nothing to start, and the second must not inherit its
  // offline request.
  EXPECT_EQ(actions.offlineStarts, 0);
  EXPECT_EQ(launcherState, Preflight);
}

TEST_F(PatchWorkers, RefusedRollbackPlaysTheInstalledRelease) {
  REQUIRE_RELEASE_TOOL();
  // The order matters: 2.0.0 is installed first, and only then does the origin offer the older
  // 1.0.0 that the pass has to refuse.
  ASSERT_TRUE(installRelease(smallRelease("2.0.0")));
  ASSERT_TRUE(makeRelease(smallRelease("1.0.0")));
  actions.clientExecutable = install + "/Bin/a.txt";
  playAction();
  ASSERT_TRUE(runPatchFrames());
  EXPECT_TRUE(log.hasPrefix("[launcher] ROLLBACK REFUSED: the update server offers an older release than the installed"));
  // The refusal is shown as a notice, not as an error, because the installed release can still be
  // played. The flow goes on to Preflight with the version left at 2.0.0.
  EXPECT_EQ(ui.noticeLevel, "maintenance");
  EXPECT_EQ(ui.noticeText, "launcher.patch.rollback");
  EXPECT_EQ(launcherState, Preflight);
  EXPECT_EQ(clientVersion, "2.0.0");

  // Without a playable client it is an ordinary update error.
  settleWorkers();
  // The missing client path is the only thing that changes for the second round; the origin still
  // offers 1.0.0.
  actions.clientExecutable.clear();
  launcherState = Idle;
  playAction();
  ASSERT_TRUE(runPatchFrames());
  EXPECT_EQ(launcherState, Stopped);
  EXPECT_EQ(ui.status, "launcher.error.update_failed_reason{reason=launcher.patch.rollback}");
}

TEST_F(PatchWorkers, NewerLauncherRequiredRestartsOnceThenReportsOutdated) {
  REQUIRE_RELEASE_TOOL();
  Release r = smallRelease();
  // The release demands a launcher of at least 0.13.0, which this one does not meet, so the pass
  // leads to a restart of the launcher.
  r.extraArgs = {"--min-launcher", "0.13.0"};
  ASSERT_TRUE(makeRelease(r));
  playTutorial();
  ASSERT_EQ(launcherState, Patching);
  // Stops at the first restart or when the state leaves Patching. The count is the way out if
  // neither happens: 4000 rounds of 5 ms are at least 20 seconds.
  for (int i = 0; i < 4000 && restarts.empty() && launcherState == Patching; ++i) {
    pollPatch();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(restarts, std::vector<std::string>{""});
  // Handed to the restarted launcher; the process's own environment stays as it was.
  EXPECT_EQ(handedEnv("IVN_LAUNCHER_SELFUPDATED"), "1");
  // Handed on because the pass began with playTutorial, so that the wish for the tutorial survives
  // the restart.
  EXPECT_EQ(handedEnv("IVN_LAUNCHER_AUTOTUTORIAL"), "1");
  EXPECT_EQ(OV::EnvGet("IVN_LAUNCHER_SELFUPDATED"), nullptr);
  EXPECT_EQ(OV::EnvGet("IVN_LAUNCHER_AUTOTUTORIAL"), nullptr);
  const std::vector<std::string> env = handedEnvironment({});
  EXPECT_NE(std::find(env.begin(), env.end(), "IVN_LAUNCHER_SELFUPDATED=1"), env.end());
  EXPECT_EQ(ui.playLabel, "launcher.play.updating_launcher");

  // The restarted launcher, still too old, does not restart again.
  settleWorkers();
  launcherState = Idle;
  // The test plays the restarted launcher in the same process, so the request left by playTutorial
  // is cleared to make this an ordinary Play.
  offlineRequested = false;
  playAction();
  ASSERT_TRUE(runPatchFrames());
  EXPECT_EQ(restarts.size(), 1u);
  EXPECT_EQ(launcherState, Stopped);
  EXPECT_EQ(ui.status, "launcher.error.launcher_outdated");
}

TEST_F(PatchWorkers, FirstChoiceOpensThePanelAndAnApplyPassReturnsToIdle) {
  REQUIRE_RELEASE_TOOL();
  Release r;
  r.files = {{"Bin/common.txt", "c"}, {"Bin/tex-high/t.txt", "high"}, {"Bin/tex-low/t.txt", "low"}};
  // Each tier has its own component and nothing has been chosen yet, which makes the check report
  // tierNotChosen.
  r.extraArgs = {"--component", "Bin/tex-high/=tex-high", "--component", "Bin/tex-low/=tex-low"};
  ASSERT_TRUE(makeRelease(r));
  startPreCheck();
  ASSERT_TRUE(runPreCheckFrames());
  ASSERT_TRUE(lastCheckValid);
  ASSERT_TRUE(lastCheck.tierNotChosen) << "the patcher did not ask for a first choice";
  EXPECT_TRUE(log.has("[launcher] update pre-check: no download chosen yet - opening the Downloads panel"));
  EXPECT_EQ(ui.playLabel, "launcher.play.download");
  ASSERT_EQ(panelBuilds, 1);
  EXPECT_TRUE(panelFirstChoice);

  // Play while a first choice is due opens the panel again and starts nothing.
  playAction();
  EXPECT_EQ(panelBuilds, 2);
  EXPECT_EQ(launcherState, Idle);

  // The tier action sets the panel's choice. Applying then closes the panel, hands the choice to
  // the pass as appliedChoice and starts it.
  downloadsAction("tier:low");
  EXPECT_EQ(panelTier, "low");
  downloadsAction("apply");
  EXPECT_EQ(panelCloses, 1);
  EXPECT_EQ(launcherState, Patching);
  EXPECT_EQ(appliedChoice.tier, "low");
  EXPECT_TRUE(appliedChoice.voiceLangsChosen);
  EXPECT_FALSE(choicePending);  // handed to this pass
  EXPECT_TRUE(log.hasPrefix("[launcher] Downloads: tier low, voice languages "));
  ASSERT_TRUE(runPatchFrames());
  // A pass started from the panel ends in Idle, not in Preflight: the player asked for a download,
  // not to play.
  EXPECT_EQ(launcherState, Idle);
  EXPECT_EQ(ui.status, "launcher.status.download_done");
  EXPECT_FALSE(downloadOnlyRun);
  EXPECT_TRUE(preCheckWorker().started);  // a fresh pre-check
  EXPECT_EQ(testing::readFile(install + "/Bin/tex-low/t.txt"), "low");
  EXPECT_FALSE(testing::fs::exists(install + "/Bin/tex-high/t.txt"));
  // The new check finds the stored tier, so the first choice is no longer due.
  ASSERT_TRUE(runPreCheckFrames());
  EXPECT_EQ(lastCheck.tier, "low");
  EXPECT_FALSE(lastCheck.tierNotChosen);
}

// The frame's side of a pass in progress, fed with the reports a pass makes.
class PatchProgressTexts : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    // The samples behind the speed outlive a single test. Without the reset, the first poll could
    // count as a second sample and show a speed too early.
    resetPatchProgressSampling();
    patchWorker().running = true;  // a pass whose thread the test plays
    patchWorker().repair = false;
    patchWorker().startedAt = WorkerClock::now();
    launcherState = Patching;
  }
  void TearDown() override {
    // There is no thread to clear the flag, so it is done here, before the base class tears down.
    patchWorker().running = false;
    launcherState = Idle;
    FlowTest::TearDown();
  }
  // Plays the pass's thread, which is why it writes under the status lock. The check figures are
  // fixed at 100 of 200 bytes, so a "checking" report stands for 50 percent whatever the arguments
  // are.
  void report(const char* state, int64_t fetched, int64_t toFetch, int files = 1, int fileCount = 3) {
    std::lock_guard<std::mutex> hold(patchWorker().statusLock);
    PatchStatus& s = patchWorker().status;
    s.state = state;
    s.bytesFetched = fetched;
    s.bytesToFetch = toFetch;
    s.filesFetched = files;
    s.filesToFetch = fileCount;
    s.treeBytes = 200;
    s.bytesChecked = 100;
  }
};

TEST_F(PatchProgressTexts, DownloadShowsSpeedFromTheSecondSampleOn) {
  report("downloading", 0, 1000);
  pollPatch();
  EXPECT_EQ(ui.playState, PlayBusy);
  EXPECT_EQ(ui.playLabel, "launcher.play.updating_pct{percent=0}");
  EXPECT_EQ(ui.playSub.rfind("launcher.sub.progress{", 0), 0u) << ui.playSub;
  EXPECT_EQ(ui.status, "launcher.status.downloading{done=1,count=3}");
  EXPECT_FLOAT_EQ(ui.progress, 0.0f);
  EXPECT_TRUE(log.hasPrefix("[patcher] ui: launcher.play.updating_pct{percent=0} "));

  report("downloading", 300, 1000);
  pollPatch();  // under half a second later: still no speed, and no second log line
  EXPECT_EQ(ui.playSub.rfind("launcher.sub.progress{", 0), 0u) << ui.playSub;
  int logLines = 0;
  for (const std::string& l : log.taken()) logLines += l.rfind("[patcher] ui: ", 0) == 0;
  EXPECT_EQ(logLines, 1);

  // Takes the distance between samples past half a second, so the next poll can work out a speed.
  // With 600 of 1000 bytes the label shows 60 percent and the bar 0.6.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  report("downloading", 600, 1000, 2);
  pollPatch();
  EXPECT_EQ(ui.playSub.rfind("launcher.sub.progress_speed{", 0), 0u) << ui.playSub;
  EXPECT_EQ(ui.playLabel, "launcher.play.updating_pct{percent=60}");
  EXPECT_FLOAT_EQ(ui.progress, 0.6f);

  report("downloading", 5, 0);  // nothing announced: the bar and percent stay at 0
  pollPatch();
  EXPECT_FLOAT_EQ(ui.progress, 0.0f);
  EXPECT_EQ(ui.playLabel, "launcher.play.updating_pct{percent=0}");
}

TEST_F(PatchProgressTexts, RepairTexts) {
  patchWorker().repair = true;
  // 250 of 1000 bytes give 25 percent, reckoned as for a download; the repair flag changes the
  // words.
  report("downloading", 250, 1000);
  pollPatch();
  EXPECT_EQ(ui.playLabel, "launcher.play.repairing_pct{percent=25}");
  EXPECT_EQ(ui.status, "launcher.status.repairing");
}

TEST_F(PatchProgressTexts, CheckingShowsAPercentageOnlyAfterASecond) {
  report("checking", 0, 0);
  pollPatch();
  EXPECT_EQ(ui.status, "launcher.status.checking_updates");
  EXPECT_FLOAT_EQ(ui.progress, -1.0f);
  // Moves the start back instead of sleeping. The check now counts as two seconds old, so 100 of
  // 200 bytes appear as 50 percent, where the bar stood at -1 before.
  patchWorker().startedAt = WorkerClock::now() - std::chrono::seconds(2);
  pollPatch();
  EXPECT_EQ(ui.status, "launcher.status.checking_files{percent=50}");
  EXPECT_FLOAT_EQ(ui.progress, 0.5f);
  report("installing", 0, 0);  // other words leave the texts alone
  pollPatch();
  EXPECT_EQ(ui.status, "launcher.status.checking_files{percent=50}");
}

TEST_F(PatchWorkers, PreCheckPercentChangesOnlyWithTheWholeNumber) {
  PreCheckWorker& w = preCheckWorker();
  w.started = true;
  w.running = true;  // a check whose thread the test plays
  // No percentage has been shown yet; -1 differs from every real one, so the first to be worked
  // out counts as a change.
  w.lastPercent = -1;
  auto checked = [&](int64_t bytes) {
    std::lock_guard<std::mutex> hold(w.statusLock);
    w.status.state = "checking";
    w.status.treeBytes = 200;
    w.status.bytesChecked = bytes;
  };
  checked(100);
  w.startedAt = WorkerClock::now();
  pollPreCheck();  // younger than a second
  EXPECT_EQ(ui.playSub, "");
  w.startedAt = WorkerClock::now() - std::chrono::seconds(2);
  pollPreCheck();
  EXPECT_EQ(ui.playSub, "launcher.sub.checking_files{version=0.12.7,percent=50}");
  // A marker put in by hand: if a poll writes the text again, even with the same words as before,
  // the marker is gone.
  ui.playSub = "unchanged";
  // 101 of 200 bytes are 50.5 percent, still 50 as a whole number, so the text is left alone.
  checked(101);
  pollPreCheck();
  EXPECT_EQ(ui.playSub, "unchanged");
  checked(500);  // more than the tree: counts as all of it
  pollPreCheck();
  EXPECT_EQ(ui.playSub, "launcher.sub.checking_files{version=0.12.7,percent=100}");
  ui.playSub = "unchanged";
  // 150 of 200 bytes would be 75 percent, a change from 100, so it is the Patching state alone
  // that holds the text back.
  checked(150);
  launcherState = Patching;  // only while Idle
  pollPreCheck();
  EXPECT_EQ(ui.playSub, "unchanged");
  // No thread is there to clear these flags, so the test does it and leaves the shared worker as
  // one that was never started.
  w.running = false;
  w.started = false;
}

}  // namespace
}  // namespace ivn
