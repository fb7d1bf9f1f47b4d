// Map: state | helpers | crashed runs | uploads | consent and hang watch |
//      exit hook | init | frame tick | close
#include "launcher/diagnostics/crash_reporter.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/str.h"
#include "engine/file/log.h"
#include "launcher/common/log_stamped.h"
#include "launcher/common/private_folders.h"
#include "launcher/diagnostics/crash_consent.h"
#include "launcher/diagnostics/crash_event.h"
#include "launcher/diagnostics/crash_modules.h"
#include "launcher/diagnostics/crash_reports.h"
#include "launcher/diagnostics/crash_signals.h"
#include "launcher/diagnostics/crash_upload.h"
#include "launcher/diagnostics/exit_hook.h"
#include "launcher/diagnostics/log_tail.h"
#include "launcher/diagnostics/recent_lines.h"

#ifndef IVN_CRASH_DSN
#define IVN_CRASH_DSN ""
#endif

namespace fs = std::filesystem;

namespace ivn {
namespace {

// --- State ---

constexpr size_t kMaxHeldReports = 16;
constexpr size_t kMaxTailBytes = 1 << 20;  // the tail's cap and the ring, with room to spare
constexpr int kWatchStepMs = 100;
constexpr int kConsentCycleMs = 2000;
constexpr long kExitUploadMs = 3000;
constexpr int kDefaultTestFrame = 120;

// Shared by the main thread, the watcher and the uploader. watchLock guards stop and uploadWanted
// and goes with watchWake; closeLock guards closing. initCrashReporter fills in the options, paths
// and DSN before it starts the two threads.
struct Reporter {
  CrashReporterOptions options;
  std::string db, sentry, reports, tailFolder, consentFile;
  EventContext context;
  CrashDsn dsn;
  bool hasDsn = false;
  int mainThread = 0;

  std::mutex closeLock;  // a consent change or an upload never runs during or after the close
  bool closing = false;

  std::mutex watchLock;
  std::condition_variable watchWake;
  bool stop = false;
  // Set by the close. uploadHeld tests it before each report and also hands it to the post, so
  // that an upload under way can see it.
  std::atomic<bool> cancel{false};
  bool uploadWanted = false;
  std::thread watcher, uploader;

  // Zero until the first crashFrameTick, and the watcher ignores a zero, so a long start-up does
  // not count as a hang.
  std::atomic<int64_t> heartbeatMs{0};
  std::atomic<bool> hangSuspended{false};
  // Allows one report for each hang: the watcher sets it, the next frame clears it.
  std::atomic<bool> hangReported{false};
  bool gpuTagsSent = false;
  std::string testSwitch;
  int testFrame = kDefaultTestFrame;
  std::atomic<int> frameCounter{0};
};

std::atomic<bool> active{false};
std::atomic<int> consent{ConsentNotAsked};
Reporter* reporter = nullptr;  // lives as long as the process once made

void log(const std::string& text) { logStamped(text); }

// --- Helpers ---

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string utcNow() {
  std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Treats a variable that is set but empty as not set.
const char* env(const char* name) {
  const char* v = OV::EnvGet(name);
  return v && *v ? v : nullptr;
}

int readConsentFile(const std::string& path) { return parseCrashConsent(readSmallFile(path)); }

bool isDecimalPid(const std::string& name, long& pid) {
  // Nine digits at most keep stol and the later cast to pid_t from overflowing. Zero is refused
  // because kill with pid 0 addresses the caller's whole process group.
  if (name.empty() || name.size() > 9) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  pid = std::stol(name);
  return pid != 0;
}

std::vector<uint64_t> currentStack() {
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  std::vector<uint64_t> out;
  // Frame 0 is this function itself, so the list starts with its caller.
  for (int i = 1; i < count; ++i) out.push_back(uint64_t(uintptr_t(frames[i])));
  return out;
}

// The log tail as it is now, with the newest lines it has not been given yet.
std::string currentTail() {
  std::string text;
  std::string path = installedLogTailPath();
  if (!path.empty()) readBoundedFile(path, kMaxTailBytes, text);
  return text + recent_lines::untailedText();
}

bool holdReport(Reporter& r, const EventContext& context, const CrashEvent& event, const std::string& tail,
                std::string* id) {
  // The event's id is also the report's id, so the JSON and the envelope that uploadHeld builds
  // carry the same one. The caller's id may be null and is set only when the report was stored.
  HeldReport report;
  report.id = newEventId();
  report.event = eventJson(context, event, report.id);
  report.tail = tail;
  if (!storeReport(r.reports, report)) {
    log("[crash] cannot store a report in " + r.reports);
    return false;
  }
  int removed = capReports(r.reports, kMaxHeldReports);
  if (removed > 0) log("[crash] " + std::to_string(removed) + " old held report(s) removed to keep at most 16");
  if (id) *id = report.id;
  return true;
}

// --- Crashed runs ---

// The tags a run learnt while it ran (the GPU's), kept in its tail folder so
// that its crash, reported by a later run, carries them: "key value" lines.
constexpr const char* kRunTagsFile = "/tags.txt";

std::string runTagsText(const std::map<std::string, std::string>& tags) {
  std::string text;
  // rfind with position 0 is a starts-with test. It lets "gpu" and "gpu.api" through and leaves
  // out "app" and "wire", which the reporting run supplies itself.
  for (const auto& [key, value] : tags)
    if (key.rfind("gpu", 0) == 0) text += key + " " + value + "\n";
  return text;
}

// The crashed run's context: this run's, with the GPU tags that run stored.
EventContext crashedRunContext(const Reporter& r, const std::string& runTags) {
  // The copy loses its own GPU tags first, so a crashed run that stored none is reported without
  // any instead of with this run's.
  EventContext context = r.context;
  for (auto it = context.tags.begin(); it != context.tags.end();)
    it = it->first.rfind("gpu", 0) == 0 ? context.tags.erase(it) : std::next(it);
  size_t at = 0;
  while (at < runTags.size()) {
    size_t end = runTags.find('\n', at);
    if (end == std::string::npos) break;  // a cut last line is left out
    const std::string line = runTags.substr(at, end - at);
    at = end + 1;
    // The first space splits key from value, so a device name may hold spaces: "gpu Card 2" gives
    // the key "gpu" and the value "Card 2".
    const size_t space = line.find(' ');
    if (space == std::string::npos || line.rfind("gpu", 0) != 0) continue;
    context.tags[line.substr(0, space)] = line.substr(space + 1);
  }
  return context;
}

// Turns the records that crashed runs left into held reports; true when there was one.
bool collectCrashedRuns(Reporter& r) {
  bool crashed = false;
  std::error_code error;
  // The paths are gathered before any work because the loop below removes files from the very
  // folder being listed.
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(r.sentry, error)) entries.push_back(entry.path());
  for (const fs::path& path : entries) {
    std::string name = path.filename().string();
    if (name.rfind("crash-", 0) != 0) continue;
    std::string rest = name.substr(6);
    // The size test wants at least one character before the suffix. From "crash-42.record" rest is
    // "42.record", and the pid is what remains without the last 7 characters: "42".
    bool record = rest.size() > 7 && rest.compare(rest.size() - 7, 7, ".record") == 0;
    if (!record) {
      // A tail copy waits for its record; a half-written record is dropped.
      if (rest.size() > 5 && rest.compare(rest.size() - 5, 5, ".tail") == 0 &&
          fs::exists(r.sentry + "/crash-" + rest.substr(0, rest.size() - 5) + ".record", error))
        continue;
      fs::remove(path, error);
      log("[crash] dropped an unfinished crash record: " + name);
      continue;
    }
    std::string pid = rest.substr(0, rest.size() - 7);
    std::string tailCopy = r.sentry + "/crash-" + pid + ".tail";
    CrashRecord parsed;
    std::string text = readSmallFile(path.string());
    if (!parseCrashRecord(text, parsed)) {
      log("[crash] dropped a damaged crash record: " + name);
    } else {
      // The record holds bare addresses; the module list and GPU tags that go with them are in the
      // crashed run's own tail folder, found by its pid.
      const std::string runFolder = r.db + "/tails/" + pid;
      std::vector<ModuleInfo> modules = parseModules(readSmallFile(runFolder + "/modules.txt"));
      const EventContext context = crashedRunContext(r, readSmallFile(runFolder + kRunTagsFile));
      std::string tail;
      readBoundedFile(tailCopy, kMaxTailBytes, tail);
      if (holdReport(r, context, eventFromRecord(parsed, modules), tail, nullptr)) crashed = true;
    }
    // Record and tail copy go after one attempt, damaged or not, so that the next start does not
    // meet the same crash again.
    fs::remove(path, error);
    fs::remove(tailCopy, error);
  }
  return crashed;
}

void removeStaleTails(Reporter& r) {
  std::error_code error;
  std::vector<fs::path> stale;
  for (const fs::directory_entry& entry : fs::directory_iterator(r.db + "/tails", error)) {
    long pid = 0;
    if (!isDecimalPid(entry.path().filename().string(), pid) || pid == long(getpid())) continue;
    // Signal 0 sends nothing and only asks whether the process exists. EPERM means that it does
    // but belongs to another user, so its folder is still in use and stays.
    if (kill(pid_t(pid), 0) == 0 || errno == EPERM) continue;
    stale.push_back(entry.path());
  }
  for (const fs::path& path : stale) fs::remove_all(path, error);
  fs::remove(r.db + "/log-tail.txt", error);
}

// --- Uploads ---

// Sends the held reports, oldest first, while consent (read from its file
// just before each send) is "send". Stops at the first refusal: the rest wait
// for the next start.
void uploadHeld(Reporter& r, long timeoutMs) {
  if (!r.hasDsn) return;
  std::vector<std::string> dropped;
  for (const std::string& id : listReports(r.reports, &dropped)) {
    if (r.cancel.load()) return;
    // The file has to say send, whatever this process believes, because it may have been changed
    // elsewhere. The value in memory can only veto: an off there stops the queue too.
    if (readConsentFile(r.consentFile) != ConsentSend || consent.load() == ConsentOff) return;
    // Another upload of this process (the uploader, or a fatal exit's) has it.
    if (!claimReport(r.reports, id)) continue;
    HeldReport report;
    if (!loadReport(r.reports, id, report)) {
      log("[crash] dropped a damaged held report: " + id);
      continue;
    }
    std::string envelope = buildEnvelope(r.dsn, report.id, report.event, report.tail, utcNow());
    UploadResult result = postEnvelope(r.dsn, envelope, timeoutMs, &r.cancel);
    const UploadOutcome outcome = uploadOutcome(result);
    // Recorded before the report is removed: if the process ends between the two steps,
    // settleClaims at the next start finds the answer and the report is not sent twice.
    if (outcome != UploadOutcome::Retry) markReportAnswered(r.reports, id);
    if (outcome == UploadOutcome::Sent) {
      removeReport(r.reports, id);
      log("[crash] report " + id + " sent");
      continue;
    }
    // A status of 0 leaves the error text as the reason.
    std::string why = result.status ? "status " + std::to_string(result.status) : result.error;
    if (outcome == UploadOutcome::Refused) {
      // The service will refuse it at every start: it goes, and the queue goes on.
      removeReport(r.reports, id);
      log("[crash] report " + id + " refused (" + why + "); dropped");
      continue;
    }
    // The claim is given back so that a later upload can take the report. The loop ends here
    // instead of spending a timeout on each report still waiting.
    releaseReport(r.reports, id);
    log("[crash] report " + id + " not sent (" + why + "); kept for the next start");
    return;
  }
  for (const std::string& name : dropped) log("[crash] dropped a damaged held report file: " + name);
}

// Sleeps until wantUpload or the close wakes it. The wanted flag is cleared before the upload
// starts, and the lock is released while it runs; a request that arrives meanwhile sets the flag
// again, and the next wait returns at once. Clearing it afterwards would lose that request.
void uploaderThread(Reporter* r) {
  crashThreadAltStack();
  std::unique_lock<std::mutex> hold(r->watchLock);
  for (;;) {
    r->watchWake.wait(hold, [r] { return r->stop || r->uploadWanted; });
    if (r->stop) return;
    r->uploadWanted = false;
    hold.unlock();
    uploadHeld(*r, 30000);
    hold.lock();
  }
}

void wantUpload(Reporter& r) {
  std::lock_guard<std::mutex> hold(r.watchLock);
  r.uploadWanted = true;
  r.watchWake.notify_all();
}

// --- Consent and hang watch ---

void applyConsent(Reporter& r, int state, bool announce) {
  consent.store(state);
  // The state is kept twice, in the atomic and in the user-consent file: "1" for send, "0" for
  // off, and no file at all for not asked.
  if (state == ConsentNotAsked) {
    std::error_code error;
    fs::remove(r.sentry + "/user-consent", error);
  } else {
    writeFileAtomically(r.sentry + "/user-consent", state == ConsentSend ? "1\n" : "0\n");
  }
  if (announce) log(std::string("[crash] crash reports changed elsewhere: now ") + crashConsentName(state));
}

void checkConsent(Reporter& r) {
  std::error_code error;
  fs::file_status status = fs::status(r.consentFile, error);
  int state = ConsentNotAsked;
  // A missing file means not asked. With other errors the answer is unknown, so the present
  // consent stays.
  if (error && error != std::errc::no_such_file_or_directory) return;
  if (fs::exists(status)) {
    std::string text = readSmallFile(r.consentFile);
    // readSmallFile also gives empty text when it cannot open the file, so empty text changes
    // nothing instead of counting as not asked.
    if (text.empty()) return;
    state = parseCrashConsent(text);
  }
  // Held over both the test and the change, so closing cannot be set in between. An unchanged
  // state returns here, which keeps the log line and the upload request to real changes.
  std::lock_guard<std::mutex> hold(r.closeLock);
  if (r.closing || !active.load() || state == consent.load()) return;
  applyConsent(r, state, true);
  if (state == ConsentSend) wantUpload(r);
}

// Runs on the watcher thread, so the stuck main thread's stack has to be fetched from outside. If
// that fails the report is still held, with no frames. The level is error because the process goes
// on running.
void reportHang(Reporter& r) {
  uintptr_t frames[kMaxFrames];
  int count = 0;
  CrashEvent event;
  event.type = "AppHang";
  event.value = "the main thread did not answer for " + std::to_string(r.options.hangMs / 1000) + " s";
  event.mechanism = "app_hang";
  event.level = "error";
  event.time = int64_t(std::time(nullptr));
  if (captureThreadStack(r.mainThread, 1000, frames, &count))
    for (int i = 0; i < count; ++i) event.frames.push_back(uint64_t(frames[i]));
  event.modules = loadedModules();
  std::string id;
  if (!holdReport(r, r.context, event, currentTail(), &id)) return;
  log("[crash] the main thread hung for " + std::to_string(r.options.hangMs / 1000) + " s; report " + id +
      (consent.load() == ConsentSend ? " is being sent" : " is held until crash reports are allowed"));
  // Without consent the report only waits on disk; checkConsent asks for an upload once the
  // consent changes to send.
  if (consent.load() == ConsentSend) wantUpload(r);
}

void watcherThread(Reporter* r) {
  crashThreadAltStack();
  int64_t nextConsent = steadyMs() + kConsentCycleMs;
  std::unique_lock<std::mutex> hold(r->watchLock);
  while (!r->stop) {
    r->watchWake.wait_for(hold, std::chrono::milliseconds(kWatchStepMs));
    if (r->stop) break;
    // The lock must be free during the work: reportHang and checkConsent can call wantUpload,
    // which takes the same lock, and the close needs it to set stop.
    hold.unlock();
    int64_t now = steadyMs();
    int64_t beat = r->heartbeatMs.load();
    // The exchange comes last so that the flag is set only when the other tests hold. With hangMs
    // at 10000 and a last beat at 5000, the report is made once now reaches 15000.
    if (beat && !r->hangSuspended.load() && now - beat >= r->options.hangMs && !r->hangReported.exchange(true))
      reportHang(*r);
    if (now >= nextConsent) {
      nextConsent = now + kConsentCycleMs;
      checkConsent(*r);
    }
    hold.lock();
  }
}

// --- Exit hook ---

void crashExitHook(const char16_t* message) {
  if (!active.load() || !reporter) return;
  Reporter& r = *reporter;
  std::string text = message && *message ? OV::EncodeUTF8(OV::Str(message)).text() : "";
  std::string id;
  // The stack is taken here, on the thread that is exiting, so the report shows the way to the
  // exit.
  CrashEvent event = engineExitEvent(text, currentStack());
  event.modules = loadedModules();
  // The report is on disk before anything is sent, so a failed upload does not lose it. The upload
  // then runs on this thread, as the process may end before the uploader gets to it; the short
  // timeout applies to each report, and claims keep the two threads off the same one.
  if (!holdReport(r, r.context, event, currentTail(), &id)) return;
  if (consent.load() == ConsentSend) uploadHeld(r, kExitUploadMs);
}

// --- Init steps ---

std::string chooseEnvironment(const CrashReporterOptions& options) {
  // The explicit name wins. After that only an installed build with no DSN of its own in the
  // environment counts as production, which keeps runs against another DSN out of the production
  // reports.
  if (const char* e = env("IVN_SENTRY_ENVIRONMENT")) return e;
  if (!options.installed) return "development";
  return env("IVN_SENTRY_DSN") ? "development" : "production";
}

void chooseDsn(Reporter& r) {
  const char* given = env("IVN_SENTRY_DSN");
  std::string text = given ? given : IVN_CRASH_DSN;
  // Without a usable DSN hasDsn stays false and uploadHeld returns at once; reports are still made
  // and held on disk.
  if (text.empty()) return;
  std::string why;
  r.hasDsn = parseCrashDsn(text, r.dsn, &why);
  if (!r.hasDsn) log("[crash] the crash-report DSN is malformed (" + why + ") -- no uploads");
}

std::string readInstallId(Reporter& r) {
  std::string path = r.db + "/install-id";
  std::string id = readSmallFile(path);
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  // A stored text of 36 characters is taken as it is. Another length, or a missing file, leads to
  // a new id that is stored for later runs.
  if (id.size() == 36) return id;
  id = newInstallId();
  writeFileAtomically(path, id + "\n");
  return id;
}

void openTail(Reporter& r) {
  // The folder is named after the pid; collectCrashedRuns finds a crashed run's files by it, and
  // removeStaleTails tells from it whether the run still lives.
  r.tailFolder = r.db + "/tails/" + std::to_string(getpid());
  makePrivateFolders(r.tailFolder);
  std::string tailPath = r.tailFolder + "/log-tail.txt";
  LogTail* tail = openLogTail(tailPath);
  if (!tail) {
    log("[crash] cannot open " + tailPath + " -- reports go without the log");
    return;
  }
  seedLogTail(*tail, OV::EncodeUTF8(OV::LogName()).text());
  installLogTailHook(tail);
  writeFileAtomically(r.tailFolder + "/modules.txt", modulesText(loadedModules()));
}

}  // namespace

std::string crashDataRoot(const std::string& dataRoot) { return dataRoot + "/config/ivn"; }

// --- Init ---

void initCrashReporter(const CrashReporterOptions& options) {
  if (active.load()) return;
  const char* switchValue = OV::EnvGet("IVN_CRASH_REPORTER");
  if (switchValue && std::string(switchValue) == "0") {
    log("[crash] reporter disabled by IVN_CRASH_REPORTER=0");
    return;
  }
  // The object is not deleted by the close, so a later start uses it again; that is why stop,
  // cancel and closing are reset below.
  if (!reporter) reporter = new Reporter;
  Reporter& r = *reporter;
  r.options = options;
  std::string root = crashDataRoot(options.dataRoot);
  r.consentFile = root + "/crash-reports.txt";
  r.db = root + "/crashes/" + options.app;
  r.sentry = r.db + "/sentry";
  r.reports = r.sentry + "/reports";
  if (!makePrivateFolders(r.db)) {
    log("[crash] cannot create " + r.db + ": " + std::strerror(errno) + " -- reporter off");
    return;
  }
  if (!makePrivateFolders(r.reports)) {
    log("[crash] reporter start failed (cannot create " + r.reports + ": " + std::strerror(errno) + ") -- reporter off");
    return;
  }

  r.context.release = options.release;
  r.context.environment = chooseEnvironment(options);
  r.context.installId = readInstallId(r);
  r.context.tags = {{"app", options.app}, {"wire", "70"}};
  for (const std::string& id : settleClaims(r.reports))
    log("[crash] report " + id + " was answered before the last run ended; not sent again");
  // The order of these steps matters. The context must be filled in first, because crashed runs
  // copy it; their records are collected before removeStaleTails deletes the folders with their
  // modules and tags; and the tail is opened before the handlers are installed, since they are
  // given its path.
  bool crashedLastRun = collectCrashedRuns(r);
  removeStaleTails(r);
  openTail(r);
  chooseDsn(r);

  int state = readConsentFile(r.consentFile);
  applyConsent(r, state, false);

  std::string pid = std::to_string(getpid());
  // collectCrashedRuns looks for exactly these names at a later start, so both places must change
  // together.
  installCrashHandlers({r.sentry + "/crash-" + pid + ".record", r.sentry + "/crash-" + pid + ".tail",
                        installedLogTailPath()});
  // This is the thread whose stack reportHang captures, so the start must be called on the one
  // that will run crashFrameTick.
  r.mainThread = currentThreadId();
  setExitCallback(crashExitHook);
  // Set before the watcher starts, because checkConsent does nothing while it is false.
  active.store(true);
  {
    std::lock_guard<std::mutex> hold(r.watchLock);
    r.stop = false;
    r.cancel.store(false);
  }
  r.closing = false;
  r.watcher = std::thread(watcherThread, &r);
  r.uploader = std::thread(uploaderThread, &r);

  const char* test = OV::EnvGet("IVN_CRASH_TEST");
  r.testSwitch = test ? test : "";
  // atoi gives 0 for text that is not a number, and the lower bound of 1 then makes the test fire
  // on the first frame.
  if (!r.testSwitch.empty())
    if (const char* frame = env("IVN_CRASH_TEST_FRAME")) r.testFrame = std::max(1, std::atoi(frame));

  log("[crash] reporter active: app=" + options.app + " release=" + options.release +
      " env=" + r.context.environment + " upload=" + (r.hasDsn ? "sentry" : "none (no DSN, dumps stay local)") +
      " consent=" + crashConsentName(state) + " hang=" + std::to_string(options.hangMs / 1000) + "s db=" + r.db);
  if (crashedLastRun)
    log("[crash] the previous " + options.app + " run crashed; its report is " +
        (state == ConsentSend ? "being sent" : "held until crash reports are allowed"));
  // This also sends reports that earlier runs left behind, not just one collected above.
  if (state == ConsentSend) wantUpload(r);
}

// --- Frame tick ---

void crashFrameTick() {
  if (!active.load() || !reporter) return;
  Reporter& r = *reporter;
  // Each frame proves that the main thread is alive. It also ends a suspension and allows a new
  // hang report, so one hang gives one report but a later hang gives another.
  r.heartbeatMs.store(steadyMs());
  r.hangSuspended.store(false);
  r.hangReported.store(false);
  // Runs once, on the first frame that finds the display created; either callback may be empty.
  // The tags are also written to the tail folder, where a later run looks for them if this one
  // crashes.
  if (!r.gpuTagsSent && r.options.displayCreated && r.options.displayCreated()) {
    r.gpuTagsSent = true;
    std::string device = r.options.gpuDeviceName ? r.options.gpuDeviceName() : std::string();
    r.context.tags["gpu"] = device.empty() ? "unknown" : device;
    r.context.tags["gpu.api"] = "Vulkan";
    if (!r.tailFolder.empty()) writeFileAtomically(r.tailFolder + kRunTagsFile, runTagsText(r.context.tags));
  }
  if (r.testSwitch.empty()) return;
  // Frames are counted only while a test is waiting, so the default fires on the 120th.
  if (++r.frameCounter < r.testFrame) return;
  std::string value = r.testSwitch;
  // Cleared before firing, so that a test which returns, such as the hang, does not run again on
  // the next frame.
  r.testSwitch.clear();
  log("[crash] IVN_CRASH_TEST=" + value + " firing now");
  if (value == "segv") {
    raise(SIGSEGV);
  } else if (value == "abort") {
    std::abort();
  } else if (value == "exit") {
    OV::Exit(OV::Str("IVN_CRASH_TEST: engine Exit() path"));
  } else if (value == "hang") {
    // Five seconds beyond the limit leave the watcher, which looks about every 100 ms, time to
    // notice the hang before the thread resumes.
    std::this_thread::sleep_for(std::chrono::milliseconds(r.options.hangMs + 5000));
    log("[crash] IVN_CRASH_TEST=hang: main thread resumed");
  } else {
    log("[crash] unknown IVN_CRASH_TEST '" + value + "' (segv|abort|exit|hang)");
  }
}

void crashSuspendHangWatch() {
  if (!active.load() || !reporter) return;
  // There is no call to resume: the next crashFrameTick clears the flag, so the pause lasts until
  // frames run again.
  reporter->hangSuspended.store(true);
}

// --- Close ---

void closeCrashReporter() {
  Reporter* r = reporter;
  // The exchange lets only one call do the shutdown; a repeated call goes on to the tail below,
  // where there is nothing left to remove.
  if (r && active.exchange(false)) {
    {
      std::lock_guard<std::mutex> hold(r->watchLock);
      r->stop = true;
      r->cancel.store(true);
      r->watchWake.notify_all();
    }
    // Both threads are joined before closeLock is taken. The watcher takes that lock in
    // checkConsent, so joining while holding it could wait for ever.
    if (r->watcher.joinable()) r->watcher.join();
    if (r->uploader.joinable()) r->uploader.join();
    // A callback that someone else has installed since then is left in place.
    if (currentExitCallback() == crashExitHook) setExitCallback(nullptr);
    std::lock_guard<std::mutex> hold(r->closeLock);
    r->closing = true;
    removeCrashHandlers();
  }
  // Reached even when the reporter was not active. The tail is closed before its folder goes; a
  // run that ends without this close leaves the folder, and its modules and tags, for the next
  // start.
  closeLogTail();
  if (r && !r->tailFolder.empty()) {
    std::error_code error;
    fs::remove_all(r->tailFolder, error);
    r->tailFolder.clear();
  }
}

}  // namespace ivn
