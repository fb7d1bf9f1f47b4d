// The pieces of the launcher that the core drives but that live elsewhere:
// crash reporting, the log writer, the patcher's workers and the command-line
// patch, the player's actions and the client start, the web services (the
// pre-flight, the sign-in and its loopback listener, the feed), the settings
// writer, the macOS bundle management and the game world's enumerations. Each
// plugs in through setServices(). A member with nothing bound behind it (its
// subsystem not built yet, or a stand-in that leaves it out) refuses: it logs
// "[launcher] ERROR: <Seam::member> is not bound - refused" once and answers
// with a refusal (false, empty, a failed result), never with success.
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

// What an unbound member does before it refuses: logs that `seam` (such as
// "CrashReporting::init") has nothing bound, once per seam, from any thread.
void refuseUnbound(const char* seam);
void forgetUnboundRefusals();  // for tests: log each refusal again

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
  virtual void init(const CrashReporterConfig& /*config*/) { refuseUnbound("CrashReporting::init"); }
  virtual void frameTick() { refuseUnbound("CrashReporting::frameTick"); }
  virtual void suspendHangWatch() { refuseUnbound("CrashReporting::suspendHangWatch"); }
  // May block on the disk; Shut runs it on a thread of its own.
  virtual void close() { refuseUnbound("CrashReporting::close"); }
};

// --- Asynchronous log writer ---
class LogWriter {
 public:
  virtual ~LogWriter() = default;
  virtual void start(const char* /*syncVariable*/) { refuseUnbound("LogWriter::start"); }
  // True when every queued line reached the disk within maxMs.
  virtual bool flush(int /*maxMs*/) {
    refuseUnbound("LogWriter::flush");
    return false;
  }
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
  virtual void runPatchCli() { refuseUnbound("PatchWorkers::runPatchCli"); }
  // repair: verify every file against the manifest, not only the changed ones.
  virtual void startPatch(bool /*repair*/) { refuseUnbound("PatchWorkers::startPatch"); }
  virtual void pollPatch() { refuseUnbound("PatchWorkers::pollPatch"); }  // leaves Patching when the pass has ended
  virtual void startPreCheck() { refuseUnbound("PatchWorkers::startPreCheck"); }
  virtual void pollPreCheck() { refuseUnbound("PatchWorkers::pollPreCheck"); }
  virtual bool preCheckIdle() const {  // neither running nor started
    refuseUnbound("PatchWorkers::preCheckIdle");
    return false;
  }
  virtual bool finishedOnce() const {  // a pre-check result was taken
    refuseUnbound("PatchWorkers::finishedOnce");
    return false;
  }
  virtual bool tierNotChosen() const {  // last check valid and a first choice is due
    refuseUnbound("PatchWorkers::tierNotChosen");
    return false;
  }
  virtual WorkerHandle patchWorker() {
    refuseUnbound("PatchWorkers::patchWorker");
    return {};
  }
  virtual WorkerHandle preCheckWorker() {
    refuseUnbound("PatchWorkers::preCheckWorker");
    return {};
  }
};

// --- The player's actions and program starts ---
class PlayActions {
 public:
  virtual ~PlayActions() = default;
  virtual void openDownloadsPanel() { refuseUnbound("PlayActions::openDownloadsPanel"); }
  virtual void startPreflight() { refuseUnbound("PlayActions::startPreflight"); }
  virtual void playTutorial() { refuseUnbound("PlayActions::playTutorial"); }
  virtual void playCityBuild() { refuseUnbound("PlayActions::playCityBuild"); }
  virtual void startLaunchOffline() { refuseUnbound("PlayActions::startLaunchOffline"); }
  virtual void setOfflineMode(const std::string& /*mode*/) { refuseUnbound("PlayActions::setOfflineMode"); }
  virtual void setOfflineRequested() { refuseUnbound("PlayActions::setOfflineRequested"); }
  virtual void showRealmClosed() { refuseUnbound("PlayActions::showRealmClosed"); }
  virtual bool ensureInstallComplete() {  // false: it showed its error
    refuseUnbound("PlayActions::ensureInstallComplete");
    return false;
  }
  virtual void startLaunchClient() { refuseUnbound("PlayActions::startLaunchClient"); }
  virtual std::string findClientExecutable() {  // empty: none found
    refuseUnbound("PlayActions::findClientExecutable");
    return {};
  }
  virtual std::string installFolderPath() {
    refuseUnbound("PlayActions::installFolderPath");
    return {};
  }
};

// --- Web services ---
class WebServices {
 public:
  virtual ~WebServices() = default;
  virtual PreflightResult runPreflight(const std::atomic<bool>& /*cancel*/) {
    refuseUnbound("WebServices::runPreflight");
    return {};  // no reply
  }
  virtual SignInResult runSignIn(const SignInRequest& /*request*/, const std::atomic<bool>& /*cancel*/) {
    refuseUnbound("WebServices::runSignIn");
    return {};  // failed
  }
  virtual void startBrowserSignIn() { refuseUnbound("WebServices::startBrowserSignIn"); }
  // Answers the loopback listener's requests; the code of the first good callback, else empty.
  virtual std::string pollCallback(double /*nowSeconds*/) {
    refuseUnbound("WebServices::pollCallback");
    return {};
  }
  virtual void closeLoopbackListener() { refuseUnbound("WebServices::closeLoopbackListener"); }
  virtual int listenerPort() const {
    refuseUnbound("WebServices::listenerPort");
    return 0;
  }
  virtual std::string codeVerifier() const {
    refuseUnbound("WebServices::codeVerifier");
    return {};
  }

  virtual void feedStart() { refuseUnbound("WebServices::feedStart"); }
  virtual void pollFeedDownloads() { refuseUnbound("WebServices::pollFeedDownloads"); }
  virtual void stopFeedPolling() { refuseUnbound("WebServices::stopFeedPolling"); }
  // False when a feed download was still being torn down at the end of its wait.
  virtual bool cancelFeedDownloads() {
    refuseUnbound("WebServices::cancelFeedDownloads");
    return false;
  }
  virtual void feedApplyRealmStatus(int /*playable*/, const RealmStatus& /*status*/) {
    refuseUnbound("WebServices::feedApplyRealmStatus");
  }
};

// --- Settings writer ---
class SettingsWriter {
 public:
  virtual ~SettingsWriter() = default;
  virtual void clearStoredRefreshToken() { refuseUnbound("SettingsWriter::clearStoredRefreshToken"); }  // queued
  // True when the queue drained and the writer stopped before the deadline.
  virtual bool stop(SteadyTime /*deadline*/) {
    refuseUnbound("SettingsWriter::stop");
    return false;
  }
  // The frame's step: tells the player when a queued removal of the stored
  // sign-in failed after the interface already showed it as gone.
  virtual void showWriteFailures() { refuseUnbound("SettingsWriter::showWriteFailures"); }
};

// --- macOS bundle management ---
class MacApps {
 public:
  virtual ~MacApps() = default;
  // Does not return when it replaced the process with a newer managed launcher.
  virtual void handOver(const std::string& /*version*/, const std::vector<std::string>& /*args*/,
                        const LogSink& /*log*/) {
    refuseUnbound("MacApps::handOver");
  }
  virtual bool translocatedOriginalPath(std::string* /*realPath*/) {
    refuseUnbound("MacApps::translocatedOriginalPath");
    return false;
  }
  virtual bool offerMoveToApplications(const std::string& /*realPath*/, const std::vector<std::string>& /*texts*/,
                                       const LogSink& /*log*/) {
    refuseUnbound("MacApps::offerMoveToApplications");
    return false;
  }
  virtual float displayScale() {  // unbound: 1, drawn unscaled
    refuseUnbound("MacApps::displayScale");
    return 1.0f;
  }
};

// --- Game world enumerations ---
struct EnumElement {
  const char* name;  // at most 64 bytes
  uint8_t id[16];    // bytes in memory order
};

class GameWorld {
 public:
  virtual ~GameWorld() = default;
  virtual void createEnum(const char* /*name*/, const EnumElement* /*elements*/, int /*count*/) {
    refuseUnbound("GameWorld::createEnum");
  }
};

// --- Registry: a null member falls back to the refusing defaults above ---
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
