// Starting the game client and the offline modes, with the stub client as
// the game: what it is started with, and what the launcher reports.
#include "engine/base/env.h"
#include "launcher/core/client_start.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/file/log.h"
#include "launcher/core/handed_environment.h"
#include "launcher/core/launcher_restart.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/launcher_version.h"
#include "launcher/core/offline_start.h"
#include "launcher/core/patch_flow.h"
#include "launcher/core/player_actions.h"
#include "launcher/core/recording_ui.h"
#include "launcher/core/spawn_checked.h"
#include "launcher/i18n/i18n.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/core/stub_client_record.h"
#include "tests/launcher/core/test_catalog.h"
#include "tests/support/log_capture.h"

extern char** environ;

namespace ivn {
namespace {

namespace fs = std::filesystem;
using testing::readStubRecord;
using testing::ScopedEnv;
using testing::StubRecord;
using testing::TempDir;
using testing::writeFile;

// A copy of the stub client in a folder of the test's own, so its working
// folder can be checked.
class ClientStartTest : public ::testing::Test {
 protected:
  // Builds a small install of the test's own and puts the launcher's globals back to a known
  // start. State, launch kind and handed environment are process-wide, so without the resets a
  // test would begin with whatever the one before it left. The launcher gets a pointer to the ui
  // member, which is why TearDown must take it away again before the fixture is destroyed.
  void SetUp() override {
    fs::create_directories(dir / "game");
    client = dir / "game/client";
    fs::copy_file(IVN_STUB_CLIENT_BINARY, client);
    ::chmod(client.c_str(), 0755);
    record = dir / "record.txt";
    // Held in an optional because the path is only known once the folder exists. TearDown resets
    // it by hand, ahead of the other members.
    clientExe.emplace("IVN_CLIENT_EXE", client);
    setLauncherUi(&ui);
    launcherState = Idle;
    launchKind = LaunchClient;
    forgetHandedEnvChanges();
  }
  void TearDown() override {
    // A job still running when a test ends is stopped first, with up to five seconds to finish. It
    // may still read the client path and the environment that the next lines take away.
    if (launchJob.running()) launchJob.stop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    forgetHandedEnvChanges();
    clientExe.reset();
    setLauncherUi(nullptr);
  }
  LaunchResult waitLaunch() {
    // Polls up to 500 times with 10 ms between, so about five seconds. A job that hangs then shows
    // as a failed expectation on the next line.
    for (int i = 0; i < 500 && !launchJob.isDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(launchJob.isDone());
    return launchJob.take();
  }

  // Declared first, so it is built before the members that follow and destroyed after them. The
  // folder outlasts the settings that point into it.
  TempDir dir;
  std::string client, record;
  std::optional<ScopedEnv> clientExe;
  // This and the install folder below are overridden for the length of every test, so values from
  // the shell that runs the tests don't leak in. Tests that need a real value lay another
  // ScopedEnv over these.
  ScopedEnv recordAt{"IVN_STUB_RECORD", std::string()};
  ScopedEnv install{"IVN_INSTALL_DIR", std::string()};
  testing::KeyCatalog catalog;
  RecordingUi ui;
  ovtest::LogCapture capture;
};

// The split is at the last separator, whether slash or backslash: "/a/b\c" gives "/a/b" and "c". A
// bare name gets "." as its folder, so it can still be entered. A separator in first place leaves
// the folder empty, not "/".
TEST(ClientPath, SplitTable) {
  struct Case {
    const char* path;
    const char* directory;
    const char* program;
  };
  const Case cases[] = {
      {"client", ".", "client"},
      {"./client", ".", "client"},
      {"../client/client", "../client", "client"},
      {"/client", "", "client"},
      {"C:\\games\\client.exe", "C:\\games", "client.exe"},
      {"/a/b\\c", "/a/b", "c"},
  };
  for (const Case& c : cases) {
    const ClientPathParts parts = splitClientPath(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.program, c.program) << c.path;
  }
}

// Inherited entries whose whole name is in the list are dropped, the rest keep their order, and
// the list follows at the end in its own order. IVN_HOSTX stays because names are compared in full
// and not by prefix. ODD has no equals sign yet still counts as a name, and A=1=2 is passed
// through unsplit. An empty listed value is handed on as "IVN_HOST=" and not left out.
TEST(ChildEnvironment, ListedNamesReplaceInheritedOnes) {
  const char* current[] = {"PATH=/bin", "IVN_HOST=old", "IVN_HOSTX=kept", "IVN_LOGIN_TOKEN=old", "ODD", "A=1=2",
                           nullptr};
  const EnvList list = {{"IVN_LOGIN_TOKEN", "new"}, {"IVN_HOST", ""}, {"ODD", "now"}};
  EXPECT_EQ(childEnvironment(const_cast<char* const*>(current), list),
            (std::vector<std::string>{"PATH=/bin", "IVN_HOSTX=kept", "A=1=2", "IVN_LOGIN_TOKEN=new", "IVN_HOST=",
                                      "ODD=now"}));
}

// Walks the search from the most to the least favoured place: IVN_CLIENT_EXE, then ./client, then
// ../client/client, the last two relative to the working folder. Each step changes the folder or
// adds a file, so the order of the steps matters.
TEST_F(ClientStartTest, FindsTheClientInItsOrder) {
  ::chdir(dir.path().c_str());
  // The working folder holds no client of its own here, so this answer can only come from the
  // variable.
  EXPECT_EQ(findClientExecutable(), client);

  writeFile(dir / "not-executable", "x");
  ::chmod((dir / "not-executable").c_str(), 0644);
  // A file that exists but lacks the execute bit is passed over. With no client near the working
  // folder either, the result is an empty string.
  ScopedEnv notExecutable("IVN_CLIENT_EXE", dir / "not-executable");
  EXPECT_EQ(findClientExecutable(), "");

  fs::create_directories(dir / "work");
  fs::create_directories(dir / "client");
  fs::copy_file(client, dir / "client/client");
  ::chdir((dir / "work").c_str());
  // The variable still names the unusable file, so this also shows that a bad value doesn't end
  // the search.
  EXPECT_EQ(findClientExecutable(), "../client/client");
  fs::copy_file(client, dir / "work/client");
  // Both relative places now hold a client, and the one in the working folder wins.
  EXPECT_EQ(findClientExecutable(), "./client");
}

// Compares whole value lists and not single values: values() returns a list, so one element proves
// that the inherited IVN_HOST was replaced and not merely joined by a second entry.
TEST_F(ClientStartTest, SpawnStartsInTheFolderWithArgumentsAndEnvironment) {
  ScopedEnv inherited("IVN_HOST", std::string("inherited"));
  ScopedEnv similar("IVN_HOSTX", std::string("kept"));
  ScopedEnv target("IVN_STUB_RECORD", record);
  ASSERT_TRUE(spawnChecked(dir / "game", "client", {{"IVN_HOST", "203.0.113.1"}, {"IVN_EMPTY", ""}}, {"--arena"}));
  const StubRecord r = readStubRecord(record);
  ASSERT_TRUE(r.present);
  // The path is made canonical because the temporary folder may be reached through a symbolic
  // link, while the child reports the folder it is really in.
  EXPECT_EQ(fs::path(r.cwd), fs::canonical(dir / "game"));
  EXPECT_EQ(r.args, (std::vector<std::string>{"client", "--arena"}));
  EXPECT_EQ(r.values("IVN_HOST"), std::vector<std::string>{"203.0.113.1"});
  EXPECT_EQ(r.values("IVN_HOSTX"), std::vector<std::string>{"kept"});
  EXPECT_EQ(r.values("IVN_EMPTY"), std::vector<std::string>{""});
  // The list comes after everything inherited, so its last pair is the last entry the child sees.
  EXPECT_EQ(r.env.back(), "IVN_EMPTY=");
}

TEST_F(ClientStartTest, ChildGetsDefaultSignalState) {
  // What a launcher thread may have set: an ignored SIGPIPE, blocked quit signals.
  struct sigaction ignore {}, oldPipe {}, oldUsr {};
  // Ignored signals and the blocked mask both survive an exec, so without a reset in the child the
  // game would start with them. SIGUSR1 is ignored as well to show that the reset isn't limited to
  // SIGPIPE.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &oldPipe);
  ::sigaction(SIGUSR1, &ignore, &oldUsr);
  sigset_t block, oldMask;
  ::sigemptyset(&block);
  ::sigaddset(&block, SIGTERM);
  ::sigaddset(&block, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);
  ScopedEnv target("IVN_STUB_RECORD", record);
  // The result is only kept here and asserted after the mask and the actions are restored. A
  // failing ASSERT leaves the test at once, and would leave this signal state to every test that
  // runs after it.
  const bool started = spawnChecked(dir / "game", "client", {}, {});
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGUSR1, &oldUsr, nullptr);
  ASSERT_TRUE(started);
  const StubRecord r = readStubRecord(record);
  ASSERT_TRUE(r.present);
  EXPECT_EQ(r.blocked, "");
  EXPECT_EQ(r.ignored, "");
}

// The failures happen in the child, after the fork, yet the caller must see their errno. A missing
// folder and a missing program both give ENOENT, while a file with the execute bit but no known
// format gives ENOEXEC.
TEST_F(ClientStartTest, SpawnFailuresReportTheChildsError) {
  errno = 0;
  EXPECT_FALSE(spawnChecked(dir / "missing", "client", {}, {}));
  EXPECT_EQ(errno, ENOENT);
  writeFile(dir / "game/garbage", "this is not a program\n\x01\x02");
  ::chmod((dir / "game/garbage").c_str(), 0755);
  // Cleared so that the value read below comes from this start and not from the previous one.
  errno = 0;
  EXPECT_FALSE(spawnChecked(dir / "game", "garbage", {}, {}));
  EXPECT_EQ(errno, ENOEXEC);
  EXPECT_FALSE(spawnChecked(dir / "game", "absent", {}, {}));
  EXPECT_EQ(errno, ENOENT);
}

// A pipe at fd that a fork of this process would carry through an exec.
// Async-signal-safe: it runs in forked children of a threaded process.
bool inheritablePipe(int fd) {
  // fcntl returns -1 for a descriptor that isn't open, and the checks below then stop before
  // fstat. A clear FD_CLOEXEC is what lets a descriptor live through an exec.
  const int flags = ::fcntl(fd, F_GETFD);
  struct stat st;
  return flags >= 0 && (flags & FD_CLOEXEC) == 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST_F(ClientStartTest, StartPipeNeverReachesAConcurrentFork) {
  // Another launcher thread may fork at any time (the opener of a link, for
  // one). A child of that fork holding the start's pipe keeps the start
  // waiting for the pipe to close until that child and what it runs exit.
  constexpr int kFdLimit = 1024;
  // Pipes that were already inheritable, such as those of whatever runs the tests, are noted
  // first. Only ones that turn up later count as leaks.
  std::vector<char> before(kFdLimit, 0);
  for (int fd = 3; fd < kFdLimit; ++fd) before[size_t(fd)] = inheritablePipe(fd) ? 1 : 0;

  std::atomic<bool> spawning{true};
  std::atomic<int> forks{0}, leaks{0};
  const auto forkAndCheck = [&] {
    while (spawning.load()) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        // The child of a threaded process has only the forking thread, and a lock held by another
        // thread stays locked in it for good. So it makes plain system calls only and leaves with
        // _exit, reporting a leak as status 1.
        for (int fd = 3; fd < kFdLimit; ++fd)
          if (!before[size_t(fd)] && inheritablePipe(fd)) ::_exit(1);
        ::_exit(0);
      }
      // A fork refused for lack of processes or memory is tried again and not counted.
      if (pid < 0) continue;
      int status = 0;
      // Waits for this one pid, so that a forker doesn't take the children started by the main
      // thread. A wait broken off by a signal is repeated.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      ++forks;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 1) ++leaks;
    }
  };
  std::vector<std::thread> forkers;
  for (int i = 0; i < 3; ++i) forkers.emplace_back(forkAndCheck);
  // The race is narrow: many starts, each with a bounded share of the time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Stays false after the first failed start. In the loop the call stands left of the &&, so later
  // starts are still made and the race keeps running.
  bool allStarted = true;
  // Ends after 1500 starts, at the first leak or after five seconds, whichever comes first.
  for (int i = 0; i < 1500 && leaks.load() == 0 && std::chrono::steady_clock::now() < until; ++i)
    allStarted = spawnChecked("/bin", "true", {}, {}) && allStarted;
  spawning = false;
  // Joined before the wait for any child below. That wait could otherwise reap a forker's own
  // child, and its exit status, with any leak it reports, would be lost.
  for (std::thread& t : forkers) t.join();
  // The started programs are this test's children; nobody else waits for them.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  EXPECT_TRUE(allStarted);
  // With no fork at all the zero leaks below would prove nothing.
  EXPECT_GT(forks.load(), 0);
  EXPECT_EQ(leaks.load(), 0) << "of " << forks.load() << " concurrent forks";
}

// Goes through the three outcomes a caller can tell apart: started, found but not startable, and
// not found. The error key is what separates the last two.
TEST_F(ClientStartTest, StartProcessResults) {
  ScopedEnv target("IVN_STUB_RECORD", record);
  LaunchResult r = startClientProcess({}, {}, "the game");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(capture.contains("[launcher] starting the game: " + client));

  writeFile(dir / "game/garbage", "not a program");
  ::chmod((dir / "game/garbage").c_str(), 0755);
  {
    // The file has its execute bit, so the search accepts it and only the exec finds out that it
    // isn't a program. Hence the key for a failed start and not the one for a missing client.
    ScopedEnv wrongFormat("IVN_CLIENT_EXE", dir / "game/garbage");
    r = startClientProcess({}, {}, "the game");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorKey, "launcher.error.client_start");
  }
  {
    // No client anywhere: nothing is started.
    fs::create_directories(dir / "work");
    ::chdir((dir / "work").c_str());
    ScopedEnv none("IVN_CLIENT_EXE", std::string());
    r = startClientProcess({}, {}, "the game");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorKey, "launcher.error.no_client");
  }
  // A path whose only separator is its first character gives an empty
  // folder, which cannot be entered: the start fails instead of running
  // the program from wherever the launcher happens to be.
  EXPECT_EQ(splitClientPath("/client").directory, "");
  errno = 0;
  EXPECT_FALSE(spawnChecked("", "client", {}, {}));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(ClientStartTest, LaunchHandsTheLoginToTheClient) {
  ScopedEnv target("IVN_STUB_RECORD", record);
  ScopedEnv installDirEnv("IVN_INSTALL_DIR", dir.path());
  ScopedEnv selfUpdated("IVN_LAUNCHER_SELFUPDATED", std::string("1"));
  // A login left over in the launcher's own environment must give way to the current one. The
  // single value expected below shows that it did.
  ScopedEnv inheritedToken("IVN_LOGIN_TOKEN", std::string("stale"));
  loginToken = "uid|a@b|1|2|s|k";
  loginHost = "";
  loginGatewayId = "gw-1";
  clientVersion = "1.4.2";
  launcherExePath = "/opt/ivn/launcher";
  // Returns while the job is still to be collected. The state, the play button and the status are
  // set at once and can be checked before the wait.
  startLaunchClient();
  EXPECT_EQ(launcherState, Launching);
  EXPECT_EQ(launchKind, LaunchClient);
  EXPECT_EQ(ui.playState, PlayBusy);
  EXPECT_EQ(ui.playLabel, "launcher.play.launching");
  EXPECT_EQ(ui.status, "launcher.status.launching");
  // Dropped from what the launcher hands on, not from its own environment,
  // which other threads read meanwhile.
  EXPECT_EQ(handedEnv("IVN_LAUNCHER_SELFUPDATED"), std::nullopt);
  EXPECT_STREQ(OV::EnvGet("IVN_LAUNCHER_SELFUPDATED"), "1");
  EXPECT_TRUE(waitLaunch().ok);

  const StubRecord r = readStubRecord(record);
  ASSERT_TRUE(r.present);
  EXPECT_EQ(r.values("IVN_LOGIN_TOKEN"), std::vector<std::string>{"uid|a@b|1|2|s|k"});
  EXPECT_EQ(r.values("IVN_HOST"), std::vector<std::string>{""}) << "passed even when empty";
  EXPECT_EQ(r.values("IVN_GATEWAY_ID"), std::vector<std::string>{"gw-1"});
  EXPECT_EQ(r.values("IVN_CLIENT_VERSION"), std::vector<std::string>{"1.4.2"});
  EXPECT_EQ(r.values("IVN_LAUNCHER_EXE"), std::vector<std::string>{"/opt/ivn/launcher"});
  EXPECT_FALSE(r.has("IVN_LAUNCHER_SELFUPDATED"));
  EXPECT_FALSE(r.has("IVN_MAC_DATA_ROOT"));
  EXPECT_EQ(fs::path(r.cwd), fs::canonical(dir / "game"));
  EXPECT_EQ(r.args, std::vector<std::string>{"client"});
  EXPECT_FALSE(capture.contains("uid|a@b")) << "the game token never reaches the log";
}

// While it lives no thread can be made: each new one asks for a stack larger
// than the address space.
class ThreadsRefused {
 public:
  // Saves the process-wide default thread attributes and puts in ones with a 64 TiB stack.
  // std::thread passes no attributes of its own, so it takes this default. The setting reaches
  // every thread in the process, so the object should live only as long as the step under test.
  ThreadsRefused() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t(1) << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadsRefused() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  // Tries it out, since a system may still grant such a stack. std::thread throws
  // std::system_error when it can't start, and a thread that does start is joined at once, so the
  // probe leaves nothing behind.
  static bool inForce() {
    try {
      std::thread([] {}).join();
      return false;
    } catch (const std::system_error&) {
      return true;
    }
  }

 private:
  pthread_attr_t saved_;
};

// A step whose job cannot get a thread fails as an error the player can retry
// from, instead of waiting for a job that does not exist.
TEST_F(ClientStartTest, JobThatCannotStartStopsWithAnError) {
  ScopedEnv installDirEnv("IVN_INSTALL_DIR", dir.path());
  struct Case {
    const char* name;
    void (*step)();
    const char* error;
  };
  // The lambdas capture nothing and so convert to plain function pointers, which lets steps with
  // different arguments share one table.
  const Case cases[] = {
      {"pre-flight", [] { startPreflight(); }, "launcher.error.no_login_service"},
      {"sign-in", [] { startSignIn(true); }, "launcher.error.no_login_service"},
      {"client start", [] { startLaunchClient(); }, "launcher.error.client_start"},
      {"offline start", [] { startLaunchOffline(); }, "launcher.error.client_start"},
      {"relaunch", [] { startRestart(""); }, "launcher.error.relaunch_failed"},
      {"language restart", [] { startRestart("de"); }, "launcher.error.relaunch_failed"},
  };
  for (const Case& c : cases) {
    // Every case ends in Stopped with an error shown. Without this reset, a step that did nothing
    // could pass on what the case before it left.
    launcherState = Idle;
    restartPhase = RestartNone;
    ui.status.clear();
    {
      ThreadsRefused refused;
      // The skip returns from inside the block, so the destructor still puts the default
      // attributes back.
      if (!ThreadsRefused::inForce()) GTEST_SKIP() << "threads are still made";
      c.step();
    }
    EXPECT_EQ(launcherState, Stopped) << c.name;
    EXPECT_EQ(ui.status, c.error) << c.name;
    EXPECT_TRUE(ui.statusIsError) << c.name;
    // A restart that got no thread must not leave its phase set, or the launcher would look as if
    // it were still restarting.
    EXPECT_EQ(restartPhase.load(), RestartNone) << c.name;
    EXPECT_FALSE(preflightJob.running() || signInJob.running() || launchJob.running()) << c.name;
  }
}

// A .ivn-patch-incomplete entry in the install folder blocks both kinds of start. The refusal
// comes in the calling thread, so there is no job to wait for and the state is Stopped on return.
TEST_F(ClientStartTest, IncompleteInstallStopsBeforeAnyJob) {
  ScopedEnv installDirEnv("IVN_INSTALL_DIR", dir.path());
  fs::create_directories(dir / ".ivn-patch-incomplete");
  startLaunchClient();
  EXPECT_EQ(launcherState, Stopped);
  EXPECT_FALSE(launchJob.running());
  EXPECT_EQ(ui.status, "launcher.patch.incomplete");
  EXPECT_TRUE(ui.statusIsError);
  offlineMode = "--arena";
  // Put back to Idle so that the Stopped expected below comes from the offline start and not from
  // the client start above.
  launcherState = Idle;
  startLaunchOffline();
  EXPECT_EQ(launcherState, Stopped);
  EXPECT_FALSE(launchJob.running());
}

// The mode is matched exactly, case included. Anything unknown, such as "--Arena" or an empty
// mode, gets the texts of the training grounds.
TEST(OfflineModes, TextsTable) {
  struct Case {
    const char* mode;
    const char* key;
    const char* label;
  };
  const Case cases[] = {
      {"--arena", "launcher.status.arena_launching", "the arena"},
      {"--citybuild", "launcher.status.citybuild_launching", "the city builder"},
      {"--tutorial", "launcher.status.tutorial_launching", "the training grounds"},
      {"--Arena", "launcher.status.tutorial_launching", "the training grounds"},
      {"", "launcher.status.tutorial_launching", "the training grounds"},
  };
  for (const Case& c : cases) {
    const OfflineModeTexts t = offlineModeTexts(c.mode);
    EXPECT_STREQ(t.statusKey, c.key) << c.mode;
    EXPECT_STREQ(t.label, c.label) << c.mode;
  }
}

// Sets a login token on purpose, to show that an offline start leaves out all login variables and
// not just unset ones. The client version and the launcher path are still handed over.
TEST_F(ClientStartTest, OfflineStartPassesTheModeAndNoLogin) {
  ScopedEnv target("IVN_STUB_RECORD", record);
  ScopedEnv installDirEnv("IVN_INSTALL_DIR", dir.path());
  ScopedEnv autoTutorial("IVN_LAUNCHER_AUTOTUTORIAL", std::string("arena"));
  loginToken = "must-not-pass";
  // A mode the launcher has no texts for: the status falls back to the training grounds, but the
  // argument reaches the client unchanged.
  offlineMode = "--sandbox";
  clientVersion = "1.4.2";
  startLaunchOffline();
  EXPECT_EQ(launcherState, Launching);
  EXPECT_EQ(launchKind, LaunchOffline);
  EXPECT_EQ(ui.status, "launcher.status.tutorial_launching");
  EXPECT_EQ(handedEnv("IVN_LAUNCHER_AUTOTUTORIAL"), std::nullopt);
  EXPECT_STREQ(OV::EnvGet("IVN_LAUNCHER_AUTOTUTORIAL"), "arena");
  EXPECT_TRUE(waitLaunch().ok);
  const StubRecord r = readStubRecord(record);
  ASSERT_TRUE(r.present);
  EXPECT_FALSE(r.has("IVN_LAUNCHER_AUTOTUTORIAL"));
  EXPECT_EQ(r.args, (std::vector<std::string>{"client", "--sandbox"})) << "the value itself reaches the client";
  EXPECT_FALSE(r.has("IVN_LOGIN_TOKEN"));
  EXPECT_FALSE(r.has("IVN_HOST"));
  EXPECT_FALSE(r.has("IVN_GATEWAY_ID"));
  EXPECT_EQ(r.values("IVN_CLIENT_VERSION"), std::vector<std::string>{"1.4.2"});
  EXPECT_TRUE(r.has("IVN_LAUNCHER_EXE"));
  EXPECT_TRUE(capture.contains("[launcher] starting the training grounds: " + client + " --sandbox"));
  // SetUp doesn't reset this global, so the test sets the mode for those after it.
  offlineMode = "--tutorial";
}

// Unlike an incomplete install, a missing client is only noticed inside the job. The start itself
// goes ahead, and the error key arrives with the job's result.
TEST_F(ClientStartTest, MissingClientFailsTheJob) {
  ScopedEnv installDirEnv("IVN_INSTALL_DIR", dir.path());
  ScopedEnv none("IVN_CLIENT_EXE", dir / "nothing-here");
  ::chdir(dir.path().c_str());
  offlineMode = "--arena";
  startLaunchOffline();
  const LaunchResult r = waitLaunch();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorKey, "launcher.error.no_client");
  offlineMode = "--tutorial";
}

}  // namespace
}  // namespace ivn
