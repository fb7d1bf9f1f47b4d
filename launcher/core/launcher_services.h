// The pieces of the launcher that the core drives but that live elsewhere:
// crash reporting, the log writer, the patcher's workers and the command-line
// patch, the player's actions and the client start, the web services (the
// pre-flight, the sign-in and its loopback listener, the feed), the settings
// writer, the macOS bundle management and the game world's enumerations. Each
// is an interface whose default does nothing (or answers as noted), so the
// core runs whole before they exist; each plugs in through services().
//
// Map: crash | log writer | patch | actions | web | settings | mac apps | world | registry
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/job_results.h"

namespace ivn {

using SteadyTime = std::chrono::steady_clock::time_point;
using LogSink = std::function<void(const std::string&)>;

// --- Crash reporting ---
struct CrashReporterConfig {
  std::string app;
  std::string release;
  bool installed = false;  // the installation was made by the patcher
  int hangMs = 0;
};

class CrashReporting {
 public:
  virtual ~CrashReporting() = default;
  virtual void init(const CrashReporterConfig& /*config*/) {}
  virtual void frameTick() {}
  virtual void suspendHangWatch() {}
  virtual void close() {}  // may block on the disk; Shut runs it on a thread of its own
};

// --- Asynchronous log writer ---
class LogWriter {
 public:
  virtual ~LogWriter() = default;
  virtual void start(const char* /*syncVariable*/) {}
  virtual bool flush(int /*maxMs*/) { return true; }
};

// --- Patcher workers and the command-line patch ---
// A worker thread with its running flag and cancel flag, as Shut stops it.
struct WorkerHandle {
  std::thread* thread = nullptr;
  const std::atomic<bool>* running = nullptr;
  std::atomic<bool>* cancel = nullptr;
};

class PatchWorkers {
 public:
  virtual ~PatchWorkers() = default;
  virtual void runPatchCli() {}
  virtual void startPatch(bool /*downloadsOnly*/) {}
  virtual void pollPatch() {}  // leaves Patching when the pass has ended
  virtual void startPreCheck() {}
  virtual void pollPreCheck() {}
  virtual bool preCheckIdle() const { return true; }  // neither running nor started
  virtual bool finishedOnce() const { return false; }  // a pre-check result was taken
  virtual bool tierNotChosen() const { return false; }  // last check valid and a first choice is due
  virtual WorkerHandle patchWorker() { return {}; }
  virtual WorkerHandle preCheckWorker() { return {}; }
};

// --- The player's actions and program starts ---
class PlayActions {
 public:
  virtual ~PlayActions() = default;
  virtual void openDownloadsPanel() {}
  virtual void startPreflight() {}
  virtual void playTutorial() {}
  virtual void playCityBuild() {}
  virtual void startLaunchOffline() {}
  virtual void setOfflineMode(const std::string& /*mode*/) {}
  virtual void setOfflineRequested() {}
  virtual void showRealmClosed() {}
  virtual bool ensureInstallComplete() { return true; }  // false: it showed its error
  virtual void startLaunchClient() {}
  virtual std::string findClientExecutable() { return {}; }  // empty: none found
  virtual std::string installFolderPath() { return {}; }     // empty: the install folder
};

// --- Web services ---
class WebServices {
 public:
  virtual ~WebServices() = default;
  virtual PreflightResult runPreflight(const std::atomic<bool>& /*cancel*/) { return {}; }
  virtual SignInResult runSignIn(const SignInRequest& /*request*/, const std::atomic<bool>& /*cancel*/) {
    return {};
  }
  virtual void startBrowserSignIn() {}
  // Answers the loopback listener's requests; the code of the first good callback, else empty.
  virtual std::string pollCallback(double /*nowSeconds*/) { return {}; }
  virtual void closeLoopbackListener() {}
  virtual int listenerPort() const { return 0; }
  virtual std::string codeVerifier() const { return {}; }

  virtual void feedStart() {}
  virtual void pollFeedDownloads() {}
  virtual void stopFeedPolling() {}
  virtual void cancelFeedDownloads() {}
  virtual void feedApplyRealmStatus(int /*playable*/, const RealmStatus& /*status*/) {}
};

// --- Settings writer ---
class SettingsWriter {
 public:
  virtual ~SettingsWriter() = default;
  virtual void clearStoredRefreshToken() {}  // queued
  virtual bool stop(SteadyTime /*deadline*/) { return true; }
  // The frame's step: tells the player when a queued removal of the stored
  // sign-in failed after the interface already showed it as gone.
  virtual void showWriteFailures() {}
};

// --- macOS bundle management ---
class MacApps {
 public:
  virtual ~MacApps() = default;
  // Does not return when it replaced the process with a newer managed launcher.
  virtual void handOver(const std::string& /*version*/, const std::vector<std::string>& /*args*/,
                        const LogSink& /*log*/) {}
  virtual bool translocatedOriginalPath(std::string* /*realPath*/) { return false; }
  virtual bool offerMoveToApplications(const std::string& /*realPath*/, const std::vector<std::string>& /*texts*/,
                                       const LogSink& /*log*/) {
    return false;
  }
  virtual float displayScale() { return 1.0f; }
};

// --- Game world enumerations ---
struct EnumElement {
  const char* name;  // at most 64 bytes
  uint8_t id[16];    // bytes in memory order
};

class GameWorld {
 public:
  virtual ~GameWorld() = default;
  virtual void createEnum(const char* /*name*/, const EnumElement* /*elements*/, int /*count*/) {}
};

// --- Registry: null members fall back to the defaults above ---
struct Services {
  CrashReporting* crash = nullptr;
  LogWriter* logWriter = nullptr;
  PatchWorkers* patch = nullptr;
  PlayActions* actions = nullptr;
  WebServices* web = nullptr;
  SettingsWriter* settings = nullptr;
  MacApps* mac = nullptr;
  GameWorld* world = nullptr;
};

void setServices(const Services& services);
CrashReporting& crashReporting();
LogWriter& logWriter();
PatchWorkers& patchWorkers();
PlayActions& playActions();
WebServices& webServices();
SettingsWriter& settingsWriter();
MacApps& macApps();
GameWorld& gameWorld();

}  // namespace ivn
