// The crash reporter in the built launcher, run headless in an app-bundle
// tree of its own, against the crash endpoint peer: a crash ends the run by
// its signal and the next run sends the report only with consent "send";
// fatal exits and hangs become events; damaged leftovers of earlier runs are
// dropped; a consent change is followed while the launcher runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "launcher/web/json.h"
#include "tests/launcher/diagnostics/crash_peers.h"
#include "tests/support/process_env.h"
#include "tools/pak/pak_writer.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ivntest::CrashEndpoint;
using ivntest::readText;

class CrashReporterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    executable = dir / "IVN.app/Contents/MacOS/launcher";
    fs::create_directories(fs::path(executable).parent_path());
    fs::copy_file(IVN_LAUNCHER_BINARY, executable);
    chmod(executable.c_str(), 0755);
    write(dir / "IVN.app/Contents/Info.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
          "<string>launcher</string></dict></plist>");
    pak_tool::Entry readme;
    readme.name = u"readme.txt";
    readme.data = {'h', 'i'};
    std::vector<uint8_t> bytes = pak_tool::WritePak({readme}, 6);
    write(dir / "data/Bin/Engine.pak", std::string(bytes.begin(), bytes.end()));
    fs::create_directories(crashRoot());
  }

  static void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string crashRoot() const { return dir / "data/config/ivn"; }
  std::string db() const { return crashRoot() + "/crashes/launcher"; }
  std::string reports() const { return db() + "/sentry/reports"; }
  std::string logPath() const { return dir / "logs/log_launcher.txt"; }
  std::string log() const { return readText(logPath()); }
  void consent(const std::optional<std::string>& text) {
    if (text)
      ivntest::writeText(crashRoot() + "/crash-reports.txt", *text);
    else
      fs::remove(crashRoot() + "/crash-reports.txt");
  }

  // windowed: the build's own bundle (its full engine archive) on the display the test has.
  pid_t start(const std::map<std::string, std::string>& env, bool windowed = false) {
    fs::remove(logPath());
    ovtest::EnvChanges changes = {{"HOME", dir / "home"},
                                  {"IVN_MAC_DATA_ROOT", dir / "data"},
                                  {"IVN_MAC_LOG_DIR", dir / "logs"},
                                  {"OV_NO_MSG_BOX", "1"}};
    if (!windowed) changes.emplace_back("DISPLAY", std::nullopt), changes.emplace_back("WAYLAND_DISPLAY", std::nullopt);
    for (const char* name : {"IVN_INSTALL_DIR", "IVN_SENTRY_DSN", "IVN_SENTRY_ENVIRONMENT",
                             "IVN_CRASH_REPORTER", "IVN_CRASH_TEST", "IVN_CRASH_TEST_FRAME", "IVN_CRASH_TEST_STALL",
                             "IVN_LAUNCHER_SYNC_LOG"})
      changes.emplace_back(name, std::nullopt);
    for (const auto& [name, value] : env) changes.emplace_back(name, value);
    std::vector<std::string> entries = ovtest::ChildEnvironment(changes);
    std::vector<char*> envp = ovtest::ExecPointers(entries);
    const std::string err = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 2) < 0) _exit(126);
    const std::string program = windowed ? std::string(IVN_BUILD_BUNDLE) + "/Contents/MacOS/launcher" : executable;
    char* argv[] = {const_cast<char*>(program.c_str()), windowed ? nullptr : const_cast<char*>("--headless"), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }

  // The exit status, 1000 + the signal that ended it, or -1 when it did not end in time.
  int waitExit(pid_t pid, std::chrono::seconds limit = 30s) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  int quit(pid_t pid) {
    kill(pid, SIGTERM);
    return waitExit(pid);
  }

  bool waitForLog(const std::string& text, std::chrono::seconds limit = 20s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // A run that crashes on purpose at its third frame.
  void crashRun(const std::string& how, int expected) {
    pid_t pid = start({{"IVN_CRASH_TEST", how}, {"IVN_CRASH_TEST_FRAME", "3"}});
    ASSERT_EQ(waitExit(pid), expected) << log() << readText(dir / "stderr.txt");
  }

  size_t heldReports() const {
    size_t n = 0;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(reports(), error))
      if (e.path().extension() == ".json") ++n;
    return n;
  }

  ivntest::ScratchDir dir;
  std::string executable;
};

// The event and the attachment of an envelope the peer received.
struct Received {
  JsonValue event;
  std::string tail;
};
Received unpack(const std::string& body) {
  Received out;
  std::string header;
  std::vector<ivntest::EnvelopeItem> items;
  EXPECT_TRUE(ivntest::splitEnvelope(body, header, items));
  for (const ivntest::EnvelopeItem& item : items) {
    JsonValue h;
    EXPECT_TRUE(JsonParse(item.header, h, nullptr));
    if (h.get("type").stringOr("") == "event") {
      EXPECT_TRUE(JsonParse(item.payload, out.event, nullptr));
    }
    if (h.get("type").stringOr("") == "attachment") out.tail = item.payload;
  }
  return out;
}

const JsonValue& exceptionOf(const Received& r) { return r.event.get("exception").get("values").at(0); }

TEST_F(CrashReporterRun, ACrashIsSentByTheNextRunWithConsent) {
  struct Case {
    const char* how;
    int signal;
    const char* type;
  } cases[] = {{"segv", SIGSEGV, "SIGSEGV"}, {"abort", SIGABRT, "SIGABRT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove_all(db());
    consent("crash_reports=send\n");
    crashRun(c.how, 1000 + c.signal);

    CrashEndpoint peer;
    pid_t pid = start({{"IVN_SENTRY_DSN", peer.dsn()}});
    ASSERT_TRUE(waitForLog(" sent\n")) << log();
    EXPECT_EQ(quit(pid), 0);
    EXPECT_NE(log().find("[crash] the previous launcher run crashed; its report is being sent"), std::string::npos)
        << log();
    ASSERT_EQ(peer.envelopes().size(), 1u);
    Received r = unpack(peer.envelopes()[0]);
    EXPECT_EQ(exceptionOf(r).get("type").stringOr(""), c.type);
    EXPECT_EQ(exceptionOf(r).get("mechanism").get("type").stringOr(""), "signalhandler");
    EXPECT_GT(exceptionOf(r).get("stacktrace").get("frames").size(), 2u);
    EXPECT_EQ(r.event.get("tags").get("app").stringOr(""), "launcher");
    EXPECT_EQ(r.event.get("tags").get("wire").stringOr(""), "70");
    EXPECT_TRUE(r.event.get("tags").get("gpu").kind == JsonValue::Null);  // headless: no GPU tags
    EXPECT_EQ(r.event.get("release").stringOr(""), "launcher@0.12.7");
    std::string installId = readText(db() + "/install-id");
    EXPECT_EQ(r.event.get("user").get("id").stringOr("") + "\n", installId);
    const JsonValue& program = r.event.get("debug_meta").get("images").at(0);
    EXPECT_EQ(program.get("code_file").stringOr(""), executable);
    EXPECT_EQ(program.get("code_id").stringOr("").size(), 40u);
    // The attachment ends with the lines just before the crash.
    EXPECT_NE(r.tail.find("[crash] reporter active: app=launcher"), std::string::npos) << r.tail;
    EXPECT_NE(r.tail.find(std::string("[crash] IVN_CRASH_TEST=") + c.how + " firing now\n"), std::string::npos)
        << r.tail;
    EXPECT_EQ(heldReports(), 0u);
    EXPECT_TRUE(fs::is_empty(db() + "/tails"));
  }
}

// The crash reporter's threads run (and may log a sent report) before the
// page is up: a quit signal in that window is a close request, not a kill.
TEST_F(CrashReporterRun, AQuitSignalDuringStartUpEndsTheRunCleanly) {
  const std::string stall = dir / "stall";
  write(stall, "");
  pid_t pid = start({{"IVN_CRASH_TEST_STALL", stall}});
  // The run's tail folder exists once the reporter starts; its first log line
  // then waits for the stall file to go.
  const std::string tails = db() + "/tails/" + std::to_string(pid);
  for (int i = 0; i < 1000 && !fs::exists(tails + "/log-tail.txt"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(tails + "/log-tail.txt")) << log();
  kill(pid, SIGTERM);
  fs::remove(stall);
  EXPECT_EQ(waitExit(pid), 0) << log() << readText(dir / "stderr.txt");
  EXPECT_FALSE(fs::exists(tails)) << "a clean end removes the run's tail folder";
}

// A quit signal while the crash log tail stays held by its disk (from after
// the start on): the log file still gets the quit lines and the one that
// says what was left busy.
TEST_F(CrashReporterRun, AQuitWhileTheTailIsStalledIsLogged) {
  const std::string stall = dir / "stall";
  pid_t pid = start({{"IVN_CRASH_TEST_STALL", stall}});
  ASSERT_TRUE(waitForLog("[window] shown:")) << log();
  write(stall, "");
  // A consent change logs a line; the tail's append of it is the one held.
  // The quit comes once it waits (a quit first would find the tail idle and
  // close it at once).
  consent("crash_reports=off\n");
  ASSERT_TRUE(waitForLog("[crash] crash reports changed elsewhere: now off")) << log();
  for (int i = 0; i < 1000 && !fs::exists(stall + ".held"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(stall + ".held"));
  kill(pid, SIGTERM);
  const int status = waitExit(pid);
  fs::remove(stall);
  EXPECT_EQ(status, 0) << log() << readText(dir / "stderr.txt");
  const std::string text = log();
  for (const char* line : {"[launcher] quit: SIGTERM\n", "[launcher] quit: requested\n",
                           "[launcher] quit: still busy: the crash reporter - ending the process now (status 0)\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(CrashReporterRun, NothingLeavesUntilConsentTurnsToSend) {
  for (std::optional<std::string> text : {std::optional<std::string>("crash_reports=off\n"),
                                          std::optional<std::string>()}) {
    SCOPED_TRACE(text ? *text : "no consent file");
    fs::remove_all(db());
    consent(text);
    crashRun("segv", 1000 + SIGSEGV);
    CrashEndpoint peer;
    pid_t pid = start({{"IVN_SENTRY_DSN", peer.dsn()}});
    ASSERT_TRUE(waitForLog("[crash] the previous launcher run crashed; its report is held until crash reports are allowed"))
        << log();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(peer.envelopes().empty());
    EXPECT_EQ(heldReports(), 1u);
    // The player allows reports while the launcher runs.
    consent("crash_reports=send\n");
    EXPECT_TRUE(waitForLog("[crash] crash reports changed elsewhere: now send", 10s)) << log();
    EXPECT_TRUE(waitForLog(" sent\n")) << log();
    EXPECT_EQ(quit(pid), 0);
    EXPECT_EQ(peer.envelopes().size(), 1u);
    EXPECT_EQ(readText(db() + "/sentry/user-consent"), "1\n");
  }
}

TEST_F(CrashReporterRun, ARefusedReportIsKeptForTheNextStart) {
  consent("crash_reports=send\n");
  crashRun("segv", 1000 + SIGSEGV);
  {
    CrashEndpoint refusing("500");
    pid_t pid = start({{"IVN_SENTRY_DSN", refusing.dsn()}});
    EXPECT_TRUE(waitForLog("not sent (status 500); kept for the next start")) << log();
    EXPECT_EQ(quit(pid), 0);
  }
  EXPECT_EQ(heldReports(), 1u);
  CrashEndpoint peer;
  pid_t pid = start({{"IVN_SENTRY_DSN", peer.dsn()}});
  EXPECT_TRUE(waitForLog(" sent\n")) << log();
  EXPECT_EQ(quit(pid), 0);
  EXPECT_EQ(peer.envelopes().size(), 1u);
  EXPECT_EQ(heldReports(), 0u);
}

// A service that refuses a report with a 4xx will refuse it every time: it
// goes with a line and the reports after it are still offered.
TEST_F(CrashReporterRun, AReportRefusedForGoodIsDroppedAndTheQueueGoesOn) {
  consent("crash_reports=send\n");
  crashRun("segv", 1000 + SIGSEGV);
  crashRun("abort", 1000 + SIGABRT);  // holds the first; its own record waits for the next start
  ASSERT_EQ(heldReports(), 1u);
  CrashEndpoint refusing("400");
  pid_t pid = start({{"IVN_SENTRY_DSN", refusing.dsn()}});
  EXPECT_TRUE(waitForLog("refused (status 400); dropped\n")) << log();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(quit(pid), 0);
  const std::string text = log(), line = "refused (status 400); dropped\n";
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << text;
  EXPECT_EQ(heldReports(), 0u);
}

// A report whose upload was answered but not yet removed when the last run
// ended is not sent again; one whose upload never got an answer is.
TEST_F(CrashReporterRun, AReportAnsweredBeforeTheRunEndedIsNotSentAgain) {
  consent("crash_reports=send\n");
  for (const char* how : {"segv", "abort", "segv"}) crashRun(how, 1000 + (how[0] == 's' ? SIGSEGV : SIGABRT));
  std::vector<std::string> ids;
  for (const fs::directory_entry& e : fs::directory_iterator(reports()))
    if (e.path().extension() == ".json") ids.push_back(e.path().stem().string());
  ASSERT_EQ(ids.size(), 2u);
  // What a run that ended mid-upload leaves: the first answered, the second waiting.
  ivntest::writeText(reports() + "/" + ids[0] + ".sending", "answered\n");
  ivntest::writeText(reports() + "/" + ids[1] + ".sending", "");
  CrashEndpoint peer;
  pid_t pid = start({{"IVN_SENTRY_DSN", peer.dsn()}});
  EXPECT_TRUE(waitForLog("[crash] report " + ids[1] + " sent\n")) << log();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(quit(pid), 0);
  EXPECT_TRUE(log().find("[crash] report " + ids[0] + " was answered before the last run ended; not sent again") !=
              std::string::npos)
      << log();
  EXPECT_EQ(peer.envelopes().size(), 2u) << "the unanswered one and the last run's";
  EXPECT_EQ(heldReports(), 0u);
}

TEST_F(CrashReporterRun, AFatalEngineExitIsSentBeforeTheProcessEnds) {
  consent("crash_reports=send\n");
  CrashEndpoint peer;
  pid_t pid = start({{"IVN_SENTRY_DSN", peer.dsn()}, {"IVN_CRASH_TEST", "exit"}, {"IVN_CRASH_TEST_FRAME", "3"}});
  EXPECT_EQ(waitExit(pid), 255) << log();
  ASSERT_EQ(peer.envelopes().size(), 1u) << log();
  Received r = unpack(peer.envelopes()[0]);
  EXPECT_EQ(exceptionOf(r).get("type").stringOr(""), "EngineExit");
  EXPECT_EQ(exceptionOf(r).get("value").stringOr(""), "IVN_CRASH_TEST: engine Exit() path");
  EXPECT_EQ(exceptionOf(r).get("mechanism").get("type").stringOr(""), "engine_exit");
  EXPECT_FALSE(exceptionOf(r).get("mechanism").get("handled").boolOr(true));
  EXPECT_EQ(r.event.get("extra").get("exit_message").stringOr(""), "IVN_CRASH_TEST: engine Exit() path");
  EXPECT_NE(r.tail.find("[crash] IVN_CRASH_TEST=exit firing now"), std::string::npos) << r.tail;
}

// With a display the events name its GPU device, not "unknown": a fatal exit
// sent by the run itself, and a crash sent by the next (headless) run.
TEST_F(CrashReporterRun, AWindowedRunTagsTheDisplaysDevice) {
  if (!ovtest::ProcessEnv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
  struct Case {
    const char* how;
    int status;
    bool sentByTheNextRun;
  } cases[] = {{"exit", 255, false}, {"segv", 1000 + SIGSEGV, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove_all(db());
    consent("crash_reports=send\n");
    CrashEndpoint peer;
    pid_t pid = start({{"IVN_SENTRY_DSN", peer.dsn()}, {"IVN_CRASH_TEST", c.how}, {"IVN_CRASH_TEST_FRAME", "5"},
                       {"IVN_PATCH_ORIGIN", dir / "no-origin"}},
                      true);
    EXPECT_EQ(waitExit(pid), c.status) << log();
    if (c.sentByTheNextRun) {
      pid = start({{"IVN_SENTRY_DSN", peer.dsn()}});
      EXPECT_TRUE(waitForLog(" sent\n")) << log();
      EXPECT_EQ(quit(pid), 0);
    }
    ASSERT_EQ(peer.envelopes().size(), 1u) << log();
    const JsonValue& tags = unpack(peer.envelopes()[0]).event.get("tags");
    EXPECT_NE(tags.get("gpu").stringOr("unknown"), "unknown");
    EXPECT_NE(tags.get("gpu").stringOr(""), "");
    EXPECT_EQ(tags.get("gpu.api").stringOr(""), "Vulkan");
  }
}

TEST_F(CrashReporterRun, AHungMainThreadGivesOneHangEvent) {
  consent("crash_reports=off\n");
  pid_t pid = start({{"IVN_CRASH_TEST", "hang"}, {"IVN_CRASH_TEST_FRAME", "3"}});
  EXPECT_TRUE(waitForLog("[crash] the main thread hung for 5 s; report ")) << log();
  EXPECT_TRUE(waitForLog("[crash] IVN_CRASH_TEST=hang: main thread resumed")) << log();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(quit(pid), 0);
  EXPECT_EQ(heldReports(), 1u);
  std::string held;
  for (const fs::directory_entry& e : fs::directory_iterator(reports()))
    if (e.path().extension() == ".json") held = readText(e.path());
  JsonValue event;
  ASSERT_TRUE(JsonParse(held, event, nullptr));
  const JsonValue& exception = event.get("exception").get("values").at(0);
  EXPECT_EQ(exception.get("type").stringOr(""), "AppHang");
  EXPECT_GT(exception.get("stacktrace").get("frames").size(), 2u);  // the main thread's, taken by signal
  size_t hangs = 0;
  for (size_t at = log().find("hung for"); at != std::string::npos; at = log().find("hung for", at + 1)) ++hangs;
  EXPECT_EQ(hangs, 1u);
}

TEST_F(CrashReporterRun, DamagedLeftoversAreDroppedAndStaleTailsOnlyOfDeadRuns) {
  std::string sentry = db() + "/sentry";
  write(db() + "/install-id", std::string(35, 'a') + "\n");
  write(sentry + "/crash-777.record", "ivn-crash 1\nsignal 11\nframe 0x1\n");  // killed before "end"
  write(sentry + "/crash-778.record", std::string("\x00\xff garbage", 10));
  write(sentry + "/crash-779.record.tmp", "ivn-crash 1\nsig");
  write(sentry + "/reports/0123456789abcdef0123456789abcdef.json", "{\"cut");
  write(db() + "/log-tail.txt", "old");
  // A dead run's tail (a pid beyond any this machine gives), a running one, and names that are no pid.
  std::string running = std::to_string(getpid());
  for (const char* name : {"999999999", "0", "abc", "12ab"}) fs::create_directories(db() + "/tails/" + name);
  fs::create_directories(db() + "/tails/" + running);
  consent("crash_reports=send\n");
  CrashEndpoint peer;
  pid_t pid = start({{"IVN_SENTRY_DSN", peer.dsn()}});
  ASSERT_TRUE(waitForLog("[crash] reporter active: ")) << log();
  EXPECT_TRUE(waitForLog("[crash] dropped a damaged held report: 0123456789abcdef0123456789abcdef")) << log();
  EXPECT_EQ(quit(pid), 0);
  std::string text = log();
  for (const char* line : {"[crash] dropped a damaged crash record: crash-777.record",
                           "[crash] dropped a damaged crash record: crash-778.record",
                           "[crash] dropped an unfinished crash record: crash-779.record.tmp"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("the previous launcher run crashed"), std::string::npos);
  EXPECT_TRUE(peer.envelopes().empty());
  std::string id = readText(db() + "/install-id");
  EXPECT_EQ(id.size(), 37u);
  EXPECT_NE(id, std::string(35, 'a') + "\n");
  EXPECT_FALSE(fs::exists(db() + "/tails/999999999"));
  for (std::string name : {std::string("0"), std::string("abc"), std::string("12ab"), running})
    EXPECT_TRUE(fs::exists(db() + "/tails/" + name)) << name;
  EXPECT_FALSE(fs::exists(db() + "/log-tail.txt"));
  EXPECT_EQ(heldReports(), 0u);
}

TEST_F(CrashReporterRun, SwitchesAndAMalformedDsn) {
  pid_t pid = start({{"IVN_CRASH_REPORTER", "0"}});
  ASSERT_TRUE(waitForLog("[window] shown:")) << log();
  EXPECT_EQ(quit(pid), 0);
  EXPECT_NE(log().find("[crash] reporter disabled by IVN_CRASH_REPORTER=0"), std::string::npos);
  EXPECT_FALSE(fs::exists(db()));

  pid = start({{"IVN_CRASH_REPORTER", "00"}, {"IVN_SENTRY_DSN", "https://nokey.example.net/1"},
               {"IVN_SENTRY_ENVIRONMENT", "staging"}, {"IVN_CRASH_TEST", "nonsense"}, {"IVN_CRASH_TEST_FRAME", "0"}});
  ASSERT_TRUE(waitForLog("[crash] unknown IVN_CRASH_TEST 'nonsense' (segv|abort|exit|hang)")) << log();
  EXPECT_EQ(quit(pid), 0);
  std::string text = log();
  EXPECT_NE(text.find("[crash] the crash-report DSN is malformed (no key) -- no uploads"), std::string::npos) << text;
  EXPECT_NE(text.find("[crash] reporter active: app=launcher release=launcher@0.12.7 env=staging "
                      "upload=none (no DSN, dumps stay local) consent=not asked yet hang=5s db=" + db()),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::exists(db() + "/sentry"));
  EXPECT_TRUE(fs::is_empty(db() + "/tails"));  // this run's folder went at the close
}

}  // namespace
}  // namespace ivn
