// The restart: the wait for the settings writer, the tweaks.ini rewrite, the
// decision between exec and a quitting launcher, and the exec itself (into
// the stub client, inside a death test's child).
#include "launcher/core/launcher_restart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "engine/file/log.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/settings_writer.h"
#include "launcher/core/tweaks_ini.h"
#include "launcher/apps/bundle_ids.h"
#include "launcher/core/mac_layout.h"
#include "tests/launcher/apps/bundle_fixture.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/core/stub_client_record.h"
#include "tests/support/log_capture.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::readStubRecord;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;


// Drives the parts of a restart inside the test process, except for the exec that succeeds, which
// needs a child. A job first waits until the settings writer is drained, then writes the language
// if one is given, and then looks at restartPhase: a requested restart becomes committed and the
// program is run, a quitting launcher calls it off. The phase, the launcher state, the program
// path and launchJob are process-wide; the fixture resets the phase, and a test sets the others it
// depends on. IVN_INSTALL_DIR points at the temporary folder, which keeps tweaks.ini inside it.
class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    restartPhase = RestartNone;
  }
  void TearDown() override {
    restartPhase = RestartNone;
  }
  bool logged(const std::string& piece) const { return capture.contains(piece); }
  TempDir dir;
  // Takes its value from dir, so it has to be declared after it.
  ScopedEnv install{"IVN_INSTALL_DIR", dir.path()};
  // Atomic because a second thread sets it while the wait reads it.
  std::atomic<bool> cancel{false};
  ovtest::LogCapture capture;
};

// A writer whose one job waits until released.
struct BlockedWriter {
  BlockedWriter() {
    // Posted from the constructor's body, when release is initialised although it is declared
    // after writer.
    writer.post([this] {
      while (!release.load()) std::this_thread::sleep_for(1ms);
    });
  }
  // The job is released before stop(), which would otherwise spend its five seconds on a job that
  // cannot end. Both happen in the body, while release still exists: members go in reverse order,
  // so it is destroyed before writer.
  ~BlockedWriter() {
    release = true;
    writer.stop(std::chrono::steady_clock::now() + 5s);
  }
  settings::SettingsWriter writer;
  std::atomic<bool> release{false};
};

TEST_F(RestartTest, DrainedWriterReturnsAtOnce) {
  settings::SettingsWriter writer;
  int calls = 0;
  // Nothing was posted, so the wait ends before its first period of 100 ms and reports no
  // progress.
  EXPECT_TRUE(waitSettingsDrained(writer, cancel, [&](int) { ++calls; }, 100));
  EXPECT_EQ(calls, 0);
}

TEST_F(RestartTest, SlowWriteIsWaitedForWithProgress) {
  BlockedWriter blocked;
  std::thread releaser([&] {
    std::this_thread::sleep_for(1100ms);
    blocked.release = true;
  });
  std::vector<int> seconds;
  // With a period of 250 ms and the release at 1100 ms, progress comes at about 250, 500, 750 and
  // 1000 ms, with the values 0, 0, 0 and 1. The bounds of 3 to 5 calls leave room for a slow
  // machine.
  EXPECT_TRUE(waitSettingsDrained(blocked.writer, cancel, [&](int s) { seconds.push_back(s); }, 250));
  // Joined before the fatal assertion: returning from the test with a joinable thread would end
  // the whole process.
  releaser.join();
  ASSERT_GE(seconds.size(), 3u);
  EXPECT_LE(seconds.size(), 5u) << "one progress call per period";
  EXPECT_EQ(seconds.back(), 1) << "whole seconds since the wait began";
}

TEST_F(RestartTest, CancelStopsTheWait) {
  BlockedWriter blocked;
  std::thread canceller([&] {
    std::this_thread::sleep_for(150ms);
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  // No progress function is given, which is allowed. The period of 5 seconds against a limit of 1
  // second shows that cancel is looked at within a period and not just at its end.
  EXPECT_FALSE(waitSettingsDrained(blocked.writer, cancel, nullptr, 5000));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(RestartTest, LanguageRestartRewritesTweaksIni) {
  const std::string path = tweaksIniPath();
  fs::create_directories(fs::path(path).parent_path());
  // The first and last lines set the language and are dropped, the last one even without a
  // newline. The indented line is not taken for the key and stays, as does the "\r\n" of its
  // neighbour. The new setting goes to the end with a newline.
  writeFile(path, "tweaks.language=fr\nvideo.vsync=1\r\n  tweaks.language=it\ntweaks.language=es");
  RestartJob job;
  job.language = "de";  // no program: the job ends after the write
  const LaunchResult r = runRestartJob(job, cancel);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.languageSaved);
  EXPECT_EQ(readFile(path), "video.vsync=1\r\n  tweaks.language=it\ntweaks.language=de\n");
  EXPECT_TRUE(logged("[launcher] language -> de (" + path + "); restarting"));
}

TEST_F(RestartTest, MissingTweaksIniIsCreatedWithItsFolders) {
  const std::string path = tweaksIniPath();
  RestartJob job;
  job.language = "es-419";
  EXPECT_TRUE(runRestartJob(job, cancel).languageSaved);
  EXPECT_EQ(readFile(path), "tweaks.language=es-419\n");
}

TEST_F(RestartTest, UnwritableTweaksIniKeepsTheLauncher) {
  // A file in the folder's place makes the write fail even for root, which permission bits would
  // not.
  writeFile(dir / "Bin", "a file where the folder should be");
  RestartJob job;
  // A program that can be run, so an exec attempted by mistake would replace the test process
  // instead of passing unnoticed.
  job.args = {IVN_STUB_CLIENT_BINARY};
  job.language = "de";
  restartPhase = RestartRequested;
  const LaunchResult r = runRestartJob(job, cancel);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.languageSaved);
  EXPECT_TRUE(logged("[launcher] could not write " + tweaksIniPath()));
  EXPECT_EQ(restartPhase.load(), RestartRequested) << "no exec was attempted";
}

TEST_F(RestartTest, QuittingLauncherCallsTheRestartOff) {
  RestartJob job;
  job.args = {IVN_STUB_CLIENT_BINARY};
  restartPhase = RestartQuitting;
  EXPECT_FALSE(runRestartJob(job, cancel).ok);
  EXPECT_TRUE(logged("[launcher] restart called off: the launcher is quitting"));
  EXPECT_EQ(restartPhase.load(), RestartQuitting);

  // Drops the "called off" line of the first half, which would otherwise fail the check below.
  capture.clear();
  restartPhase = RestartRequested;
  cancel = true;  // before the wait: nothing more is logged
  // The cancelled wait ends the job before the phase is touched, so it stays requested and does
  // not become committed.
  EXPECT_FALSE(runRestartJob(job, cancel).ok);
  EXPECT_FALSE(logged("called off"));
  EXPECT_EQ(restartPhase.load(), RestartRequested);
}

TEST_F(RestartTest, FailedExecIsReported) {
  RestartJob job;
  job.args = {dir / "no-such-launcher", "--headless"};
  restartPhase = RestartRequested;
  // The phase is committed before the exec is tried, and a failed exec leaves it so.
  EXPECT_FALSE(runRestartJob(job, cancel).ok);
  EXPECT_TRUE(logged("[launcher] could not start " + dir / "no-such-launcher"));
  EXPECT_EQ(restartPhase.load(), RestartCommitted) << "the frame resets a committed phase it takes back";
}

TEST_F(RestartTest, CommittedRestartReplacesTheProcess) {
  // The fast style: the child goes on from here, so it writes where this test reads.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string record = dir / "record.txt";
  ScopedEnv target("IVN_STUB_RECORD", record);
  const auto restart = [this] {
    restartPhase = RestartRequested;
    RestartJob job;
    // The last argument has bytes outside ASCII, to show that arguments arrive unchanged.
    job.args = {IVN_STUB_CLIENT_BINARY, "--logfile=x.txt", "caf\xC3\xA9"};
    runRestartJob(job, cancel);
    std::_Exit(9);  // not reached when the exec worked
  };
  // The 0 is the stub client's own exit code; with a failed exec the child would leave with 9.
  EXPECT_EXIT(restart(), ::testing::ExitedWithCode(0), "");
  // Put back before the assertions that may return early, so later tests do not inherit the fast
  // style.
  GTEST_FLAG_SET(death_test_style, style);
  const testing::StubRecord r = readStubRecord(record);
  ASSERT_TRUE(r.present);
  EXPECT_EQ(r.args, (std::vector<std::string>{IVN_STUB_CLIENT_BINARY, "--logfile=x.txt", "caf\xC3\xA9"}));
  EXPECT_EQ(r.values("IVN_INSTALL_DIR"), std::vector<std::string>{dir.path()}) << "the environment is inherited";
}

TEST_F(RestartTest, ARelaunchRunsTheManagedLauncherOnlyWhenItsSealHolds) {
  ivntest::trustTestKey();
  const std::string managed = dir / "Apps/IVN.app";
  ivntest::makeBundle(managed, launcherBundleId(), "0.13");
  MacLayout layout;
  layout.ready = true;
  // Makes dir/Apps/IVN.app the managed launcher's place.
  layout.dataRoot = dir.path();
  macSetLayoutForTests(layout);
  launcherExePath = dir / "running/launcher";

  EXPECT_EQ(relaunchProgram(), launcherExePath) << "not sealed";
  EXPECT_TRUE(logged("[launcher] restart: the managed launcher is refused (not code (no seal)); restarting " +
                     launcherExePath));
  ASSERT_TRUE(ivntest::seal(managed));
  EXPECT_EQ(relaunchProgram(), managed + "/Contents/MacOS/launcher");
  // Changing a file after the sealing breaks the seal, so the choice falls back to the running
  // program.
  writeFile(managed + "/Contents/Resources/a.txt", "changed");
  EXPECT_EQ(relaunchProgram(), launcherExePath);
  // The layout is process-wide and not reset by the fixture.
  macSetLayoutForTests({});
}

TEST_F(RestartTest, StartRestartBooksTheRestart) {
  launcherExePath.clear();  // the job then ends without an exec
  launcherState = Stopped;
  startRestart("");
  EXPECT_EQ(launcherState, Launching);
  EXPECT_EQ(launchKind, LaunchRelaunch);
  EXPECT_EQ(stateBeforeRestart, Stopped);
  EXPECT_EQ(restartPhase.load(), RestartRequested);
  // Polls for at most 500 times 10 ms, about 5 seconds, so a job that hangs fails the test instead
  // of blocking it.
  for (int i = 0; i < 500 && !launchJob.isDone(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(launchJob.take().ok);

  restartPhase = RestartQuitting;
  launcherState = Idle;
  startRestart("de");
  EXPECT_EQ(launchKind, LaunchLanguageRestart);
  EXPECT_EQ(restartPhase.load(), RestartQuitting) << "only a phase of none becomes requested";
  for (int i = 0; i < 500 && !launchJob.isDone(); ++i) std::this_thread::sleep_for(10ms);
  // The language is saved even though the launcher is quitting: the write comes before the look at
  // the phase.
  EXPECT_TRUE(launchJob.take().languageSaved);
  launcherState = Idle;
}

}  // namespace
}  // namespace ivn
