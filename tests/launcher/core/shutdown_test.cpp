/*
 * Drives the launcher's shutdown against fake parts and checks what is stopped, in which order,
 * and which steps are reported as still busy. The fixture registers one recorder for three service
 * interfaces, and a fake worker runs a real thread that obeys or ignores cancel. shutDownParts
 * returns a bit for each step that did not finish, while Shut ends the process in that case, so
 * the stuck case runs in a child process. The last tests cover the text for those bits, stopWorker
 * on its own, and one drawn frame.
 */
#include "launcher/core/shutdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/recording_ui.h"
#include "tests/launcher/core/launcher_test_env.h"

namespace ivn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A patcher worker whose body ends when cancelled, or never.
struct FakeWorkers : PatchWorkers {
  // Joins only if shutdown has not joined or detached the thread already. Destroying a std::thread
  // that is still joinable would terminate the process.
  ~FakeWorkers() override {
    if (thread.joinable()) thread.join();
  }
  void run(bool honoursCancel) {
    // Set before the thread starts, so that shutdown cannot find a live worker marked as idle.
    running = true;
    thread = std::thread([this, honoursCancel] {
      while (!(honoursCancel && cancel)) {
        if (release) break;
        std::this_thread::sleep_for(1ms);
      }
      // The thread's last access to this object, so a test that let it be detached can wait for
      // false before the fixture is destroyed.
      running = false;
    });
  }
  WorkerHandle patchWorker() override { return {&thread, &running, &cancel}; }
  std::thread thread;
  std::atomic<bool> running{false}, cancel{false}, release{false};
};

// One object behind three interfaces, so order keeps the sequence of calls across all of them.
// Setting settingsOk or feedOk to false makes that step count as still busy.
struct Recorder : CrashReporting, SettingsWriter, WebServices {
  void suspendHangWatch() override { order.push_back("suspendHangWatch"); }
  void close() override { order.push_back("crashClose"); }
  bool stop(SteadyTime) override {
    order.push_back("settingsStop");
    return settingsOk;
  }
  bool cancelFeedDownloads() override {
    order.push_back("cancelFeed");
    return feedOk;
  }
  void closeLoopbackListener() override { order.push_back("closeListener"); }
  std::vector<std::string> order;
  bool settingsOk = true;
  bool feedOk = true;
};

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The phase is global and a finished Shut leaves it at RestartQuitting, so each test has to
    // start it afresh.
    restartPhase = RestartNone;
    Services s;
    s.patch = &workers;
    s.crash = &recorder;
    s.settings = &recorder;
    s.web = &recorder;
    setServices(s);
    setAppHost(&host);
    setLauncherUi(&ui);
  }
  void TearDown() override {
    // Lets a worker that was never cancelled leave its loop, as the destructor of workers would
    // otherwise wait for it forever.
    workers.release = true;
    setServices(Services());
    setAppHost(nullptr);
    setLauncherUi(nullptr);
  }
  FakeWorkers workers;
  Recorder recorder;
  testing::FakeHost host;
  RecordingUi ui;
};

TEST_F(ShutdownTest, ACleanShutStopsEverythingInOrderAndReturns) {
  workers.run(true);
  // This job ends only once its cancel flag is set, so running() being false further down shows
  // that Shut passed the cancel on.
  ASSERT_TRUE(launchJob.start([](const std::atomic<bool>& cancel) {
    while (!cancel) std::this_thread::sleep_for(1ms);
    return LaunchResult{};
  }));
  Shut();  // returns: nothing was left behind
  EXPECT_TRUE(workers.cancel);
  EXPECT_FALSE(workers.thread.joinable());
  EXPECT_FALSE(launchJob.running());
  EXPECT_TRUE(host.hidden);
  EXPECT_TRUE(ui.wasShut);
  EXPECT_EQ(restartPhase.load(), RestartQuitting);
  const std::vector<std::string> expected = {"suspendHangWatch", "settingsStop", "cancelFeed", "closeListener",
                                             "crashClose"};
  EXPECT_EQ(recorder.order, expected);
}

TEST_F(ShutdownTest, ACommittedRestartIsLeftAlone) {
  restartPhase = RestartCommitted;
  EXPECT_EQ(shutDownParts(), 0);
  EXPECT_EQ(restartPhase.load(), RestartCommitted);
}

TEST_F(ShutdownTest, WhatIsStillBusyIsNamedInTheResult) {
  recorder.settingsOk = false;
  workers.run(false);  // ignores cancel
  Clock::time_point before = Clock::now();
  int busy = shutDownParts();
  // Both failures are in the result, one bit each: a stuck worker does not keep the later settings
  // step from being tried and reported.
  EXPECT_EQ(busy, ShutBusyWorker | ShutBusySettings);
  EXPECT_LT(Clock::now() - before, 5s);
  EXPECT_FALSE(workers.thread.joinable());  // detached
  // The detached thread still reads workers, so it has to end before the fixture goes.
  workers.release = true;
  while (workers.running) std::this_thread::sleep_for(1ms);
}

TEST_F(ShutdownTest, AFeedDownloadStillClosingIsNamed) {
  recorder.feedOk = false;
  EXPECT_EQ(shutDownParts(), ShutBusyFeed);
}

// Shut ends the process itself when something is stuck, with status 0.
TEST_F(ShutdownTest, StuckProgramStartEndsTheProcessWithStatusZero) {
  // The threadsafe style runs the test binary again for the child instead of carrying on from a
  // bare fork, which suits a child that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<bool> never{false};
        launchJob.start([](const std::atomic<bool>&) {
          while (!never) std::this_thread::sleep_for(1ms);
          return LaunchResult{};
        });
        Shut();
        std::exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ShutBusyText, NamesEveryStepStillBusy) {
  const std::pair<int, std::string> cases[] = {
      {ShutBusyCrashReporter, "the crash reporter"},
      {ShutBusyWorker | ShutBusyFeed, "a patcher worker or job, a feed download"},
      {ShutBusyProgramStart | ShutBusySettings | ShutBusyCrashReporter,
       "a program start, a settings write, the crash reporter"},
  };
  for (const auto& [busy, text] : cases) EXPECT_EQ(shutBusyText(busy), text) << busy;
}

TEST(StopWorker, JoinsAFinishedWorkerAndDetachesALateOne) {
  std::atomic<bool> running{false};
  std::thread none;
  // A default-constructed thread has nothing to join, which counts as stopped even with the
  // deadline already reached.
  EXPECT_TRUE(stopWorker(none, running, Clock::now(), "none"));

  running = true;
  std::thread quick([&] {
    std::this_thread::sleep_for(20ms);
    running = false;
  });
  EXPECT_TRUE(stopWorker(quick, running, Clock::now() + 3s, "quick"));
  EXPECT_FALSE(quick.joinable());

  // Static, because the detached thread writes it after stopWorker has given up: the thread sleeps
  // 300 ms and the deadline is 50 ms away.
  static std::atomic<bool> lateRunning{true};
  std::thread late([] {
    std::this_thread::sleep_for(300ms);
    lateRunning = false;
  });
  EXPECT_FALSE(stopWorker(late, lateRunning, Clock::now() + 50ms, "late"));
  EXPECT_FALSE(late.joinable());
  while (lateRunning) std::this_thread::sleep_for(1ms);
}

TEST(Draw, ClearsToTheLauncherColourAndRenders) {
  AbsentDisplay screen;
  RecordingUi ui;
  setDisplayService(&screen);
  setLauncherUi(&ui);
  Draw();
  EXPECT_EQ(screen.clears, 1);
  EXPECT_EQ(screen.lastClear.r, 11);
  EXPECT_EQ(screen.lastClear.g, 13);
  EXPECT_EQ(screen.lastClear.b, 18);
  EXPECT_EQ(screen.lastClear.a, 255);
  EXPECT_EQ(ui.renders, 1);
  // Both globals point at locals of this test and must not outlive them.
  setDisplayService(nullptr);
  setLauncherUi(nullptr);
}

}  // namespace
}  // namespace ivn
