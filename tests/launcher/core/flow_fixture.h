// The Play flow's test bench: the key catalog, a RecordingUi, a captured log,
// recording stand-ins for the client start and the web services, recorded
// flow seams, a fresh install folder and the flow's values put back to their
// start. Patch passes run for real against origins made by the release tool.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/downloads_panel.h"
#include "launcher/core/flow_seams.h"
#include "launcher/core/handed_environment.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_version.h"
#include "launcher/core/patch_flow.h"
#include "launcher/core/patch_workers.h"
#include "launcher/core/player_actions.h"
#include "launcher/core/recording_ui.h"
#include "launcher/core/settings_writer.h"
#include "tests/support/log_capture.h"
#include "tests/launcher/core/release_fixture.h"
#include "tests/launcher/core/test_catalog.h"

namespace ivn::testing {

struct RecordingActions : PlayActions {
  void startLaunchOffline() override {
    ++offlineStarts;
    launcherState = Launching;
  }
  std::string findClientExecutable() override { return clientExecutable; }
  int offlineStarts = 0;
  std::string clientExecutable;
};

struct RecordingWeb : WebServices {
  PreflightResult runPreflight(const std::atomic<bool>&) override { return {}; }
  void stopFeedPolling() override { ++feedStops; }
  void feedApplyRealmStatus(int playable, const RealmStatus& status) override {
    realmPlayable = playable;
    realmMode = status.mode;
  }
  int feedStops = 0;
  int realmPlayable = -2;
  std::string realmMode;
};

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    releaseKey();  // before anything asks for the manifest key
    for (const char* name : {"IVN_NO_PATCH", "IVN_LAUNCHER_UI_DEMO", "IVN_LAUNCHER_SELFUPDATED",
                             "IVN_LAUNCHER_AUTOTUTORIAL", "IVN_LAUNCHER_NO_BROWSER", "IVN_PATCH_TIER"})
      setEnv(name, std::nullopt);
    install = makeTempDir("flow-install");
    origin = makeTempDir("flow-origin");
    dataRoot = makeTempDir("flow-data");
    setEnv("IVN_INSTALL_DIR", install);
    setEnv("IVN_PATCH_ORIGIN", origin);
    setEnv("IVN_MAC_DATA_ROOT", dataRoot);
    setLauncherUi(&ui);
    Services s;
    s.actions = &actions;
    s.web = &web;
    setServices(s);
    resetFlowSeams();
    forgetHandedEnvChanges();
    flowSeams().buildDownloads = [this](const DownloadsPanelModel& m) {
      panel = m;
      ++panelBuilds;
    };
    flowSeams().closeDownloads = [this] { ++panelCloses; };
    flowSeams().startRestart = [this](const std::string& code) { restarts.push_back(code); };
    resetFlowValues();
  }

  void TearDown() override {
    settleWorkers();
    setServices(Services());
    setLauncherUi(nullptr);
    resetFlowSeams();
    resetFlowValues();
    forgetHandedEnvChanges();
    while (!env.empty()) env.pop_back();
    std::error_code ec;
    for (const std::string& d : {install, origin, dataRoot}) fs::remove_all(d, ec);
  }

  static void resetFlowValues() {
    launcherState = Idle;
    restartPhase = RestartNone;
    lastCheck = PatchStatus();
    lastCheckValid = false;
    reopenDownloads = false;
    appliedChoice = PatchChoice();
    choicePending = false;
    downloadOnlyRun = false;
    offlineRequested = false;
    offlineMode = "--tutorial";
    clientVersion = LauncherVersion;
    panelTier.clear();
    panelVoices.clear();
    panelFirstChoice = false;
    preCheckWorker().started = false;
    preCheckWorker().finishedOnce = false;
    lastRealmStatus = RealmStatus();
    refreshToken.clear();
    staySignedIn = true;
    resetOpenExternalSwitch();
  }

  // Sets a variable as EnvGet sees it (nullopt hides it) until the test ends.
  void setEnv(const char* name, const std::optional<std::string>& value) {
    env.push_back(std::make_unique<ScopedEnv>(name, value));
  }

  // Waits for both workers' threads and the pre-flight job, so no pass outlives its test.
  static void settleWorkers() {
    for (int i = 0; i < 2000 && (patchWorker().running || preCheckWorker().running); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (patchWorker().thread.joinable()) patchWorker().thread.join();
    if (preCheckWorker().thread.joinable()) preCheckWorker().thread.join();
    preflightJob.stop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    settings::processWriter().waitDrained(std::chrono::seconds(5), [] { return false; });
  }

  // Frames until the patch pass has been taken (the state left Patching).
  static bool runPatchFrames() {
    for (int i = 0; i < 4000 && launcherState == Patching; ++i) {
      pollPatch();
      if (launcherState == Patching) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return launcherState != Patching;
  }

  // Frames until the pre-check's result has been taken.
  static bool runPreCheckFrames() {
    for (int i = 0; i < 4000 && preCheckWorker().started; ++i) {
      pollPreCheck();
      if (preCheckWorker().started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !preCheckWorker().started;
  }

  bool makeRelease(const Release& r) { return makeOrigin(r, origin); }

  // A complete install of release r (as a real pass leaves it).
  bool installRelease(const Release& r) {
    if (!makeRelease(r)) return false;
    startPatch(false);
    offlineRequested = false;
    const bool taken = runPatchFrames();
    settleWorkers();
    launcherState = Idle;
    return taken && patchWorker().succeeded;
  }

  ScopedKeyCatalog keys;
  RecordingUi ui;
  ovtest::LogCapture log;
  RecordingActions actions;
  RecordingWeb web;
  DownloadsPanelModel panel;
  int panelBuilds = 0, panelCloses = 0;
  std::vector<std::string> restarts;
  std::string install, origin, dataRoot;
  std::vector<std::unique_ptr<ScopedEnv>> env;  // in the order set, undone last first
};

#define REQUIRE_RELEASE_TOOL() \
  if (::ivn::testing::releaseKey().publicPem.empty()) GTEST_SKIP() << "the release tool is not built, or test hooks are off"

}  // namespace ivn::testing
