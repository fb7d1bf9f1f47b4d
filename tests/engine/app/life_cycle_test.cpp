// The application's life cycle as a whole, run in the host program: the order
// of the start-up steps and callbacks, how the loop ends, exit statuses, the
// command line, user calls from other threads, close requests and the
// single-instance rule.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "host_process.h"

namespace {

TEST(AppLifeCycle, StepsAndCallbacksRunInTheirFixedOrder) {
  HostRun r = RunHost({"OV_LOG_INIT=1", "OV_HOST_FRAMES=2"});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  const char* order[] = {"log: TimeClass.create", "log: CPU.create", "log: InitSocket", "log: InitPre", "InitPre", "log: Application.windowCreate",
                         "log: InputDevicesClass.create", "log: Keyboard.create", "log: Mouse.create",
                         "log: InitJoypads", "log: Init", "Init", "Update 1", "Update 2",
                         "log: ShutState", "log: Shut", "Shut"};
  size_t last = 0;
  for (const char* line : order) {
    size_t at = r.at(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
    EXPECT_GE(at, last) << line << " out of order\n" << r.out;
    last = at;
  }
  EXPECT_FALSE(r.has("Update 3")) << "Update returning false must end the loop";
}

TEST(AppLifeCycle, StartUpStepsAreSilentWithoutLogInit) {
  HostRun r = RunHost({"OV_HOST_FRAMES=1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.has("InitPre"));
  EXPECT_FALSE(r.has("log: InitPre"));
  EXPECT_FALSE(r.has("log: Application.windowCreate"));
}

TEST(AppLifeCycle, FailedCreateSkipsTheLoopRunsDeleteAndExitsNonZero) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"Init returns false", {"OV_HOST_INIT_FAIL=1"}},
      {"AppRefuseStart", {"OV_HOST_FLAGS=0x20000"}},
  };
  for (const Case& c : cases) {
    HostRun r = RunHost(c.env);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_FALSE(r.has("Update 1")) << c.name;
    EXPECT_TRUE(r.has("Shut")) << c.name << ": delete runs whether or not create succeeded";
  }
}

TEST(AppLifeCycle, CommandLineIsDecodedAsUtf8) {
  HostRun r = RunHost({"OV_HOST_FRAMES=1"}, {"plain", "/tmp/zaż\xC3\xB3\xC5\x82\xC4\x87 gęślą/\xE6\x97\xA5.pak", ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.has("Arg 0 plain"));
  // Decoded and encoded again: byte for byte what was passed, not each byte widened.
  EXPECT_TRUE(r.has("Arg 1 /tmp/zażółć gęślą/日.pak")) << r.out;
  EXPECT_TRUE(r.has("Arg 2 "));
  EXPECT_FALSE(r.has("Arg 3"));
}

// Linux names are bytes: one that is no UTF-8 (0xE9, Latin-1 "é") comes back
// whole, as an argument and as the folder start-up enters.
TEST(AppLifeCycle, NamesThatAreNoUTF8StayWhole) {
  HostRun r = RunHost({"OV_HOST_FRAMES=1"}, {"/tmp/caf\xE9/x.pak", "a\xE9\xFF\xC3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.has("Arg 0 /tmp/caf\xE9/x.pak")) << r.out;
  EXPECT_TRUE(r.has("Arg 1 a\xE9\xFF\xC3")) << r.out;

  char base[] = "/tmp/ov_host_XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::filesystem::path folder = std::filesystem::path(base) / "caf\xE9";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(OV_HOST_PROGRAM, folder / "ov_host");
  HostRun moved = RunHost({"OV_HOST_FRAMES=1"}, {}, 20000, (folder / "ov_host").string());
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_TRUE(moved.has("Cwd " + folder.string())) << moved.out;
  std::filesystem::remove_all(base);
}

TEST(AppLifeCycle, NoArgumentsGiveAnEmptyCommandLine) {
  HostRun r = RunHost({"OV_HOST_FRAMES=1"});
  EXPECT_FALSE(r.has("Arg 0 ")) << r.out;
  EXPECT_EQ(r.out.find("Arg "), std::string::npos);
}

TEST(AppLifeCycle, UserCallFromAnotherThreadRunsOnTheMainThreadInTheNextFrame) {
  HostRun r = RunHost({"OV_HOST_THREAD_CALL=1", "OV_HOST_FRAMES=2"});
  EXPECT_EQ(r.status, 0);
  // Queued during Init; frame 1 runs the queued calls before its update.
  EXPECT_TRUE(r.has("UserCall main=1 frame=0")) << r.out;
  EXPECT_LT(r.at("UserCall main=1 frame=0"), r.at("Update 1"));
}

TEST(AppLifeCycle, DrawFollowsUpdateOnlyWhileUpdateSucceeds) {
  HostRun r = RunHost({"OV_HOST_DISPLAY=1", "OV_HOST_FRAMES=2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.has("Draw 1"));
  EXPECT_LT(r.at("Update 1"), r.at("Draw 1"));
  EXPECT_TRUE(r.has("Update 2"));
  EXPECT_FALSE(r.has("Draw 2")) << "the frame whose Update returned false draws nothing";
}

TEST(AppLifeCycle, NoDisplayFlagSkipsDisplayAndInputButKeepsTheWindow) {
  HostRun r = RunHost({"OV_LOG_INIT=1", "OV_HOST_FRAMES=2", "OV_HOST_DISPLAY=1", "OV_HOST_FLAGS=0x10000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.has("log: Application.windowCreate"));
  EXPECT_FALSE(r.has("log: InputDevicesClass.create"));
  EXPECT_TRUE(r.has("Update 2"));
}

TEST(AppLifeCycle, FadeOutAtExitTakesItsTime) {
  auto t0 = std::chrono::steady_clock::now();
  HostRun r = RunHost({"OV_HOST_FRAMES=1", "OV_HOST_FLAGS=0x200000"});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(ms, 190) << "the windowed fade runs 0.199 s";
  EXPECT_LT(r.at("Shut"), r.out.size());
}

// Nothing waits on a synchronised present here (no display, one without sync,
// or a synced present that returned at once), so the loop itself keeps to the frame period: about 60 frames in a
// second, and a small share of one core instead of all of it.
TEST(AppLifeCycle, AnUnsyncedLoopSleepsOutTheFramePeriod) {
  const std::vector<std::string> displays[] = {
      {}, {"OV_HOST_DISPLAY=1"}, {"OV_HOST_DISPLAY=1", "OV_HOST_SYNC=1"},
      {"OV_HOST_DISPLAY=1", "OV_HOST_DRAW_ON_CHANGE=1"}};
  for (const std::vector<std::string>& display : displays) {
    std::vector<std::string> env = {"OV_HOST_FRAMES=1000000", "OV_HOST_RUN_MS=1000"};
    env.insert(env.end(), display.begin(), display.end());
    HostRun r = RunHost(env);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t frames = 0;
    for (size_t at = r.out.find("Update "); at != std::string::npos; at = r.out.find("Update ", at + 1)) ++frames;
    const char* which = display.empty()       ? "no display"
                        : display.size() == 1 ? "a display without sync"
                        : display[1] == "OV_HOST_SYNC=1" ? "a synced present that returns at once"
                                                         : "an idle display that waits for events";
    EXPECT_GE(frames, 20u) << which;
    EXPECT_LE(frames, 100u) << which;
    EXPECT_LT(r.cpu_seconds, 0.5) << which;
  }
}

// A program that reports its changes draws its first frame, then only the
// frames after an event (a hover), a reported change (a progress update) or a
// request from another thread; every frame still updates.
TEST(AppLifeCycle, AnIdleFrameDrawsNothingUntilSomethingChanges) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<int> draws;
  };
  const std::vector<std::string> base = {"OV_HOST_DISPLAY=1", "OV_HOST_FRAMES=12", "OV_HOST_DRAW_ON_CHANGE=1"};
  const Case cases[] = {
      {"idle", {}, {1}},
      {"a reported change", {"OV_HOST_CHANGE_AT=5"}, {1, 5}},
      {"an event", {"OV_HOST_MOTION_AT=8"}, {1, 8}},
      {"both", {"OV_HOST_CHANGE_AT=4", "OV_HOST_MOTION_AT=9"}, {1, 4, 9}},
      {"every frame when asked", {"OV_DRAW_EVERY_FRAME=1"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = base;
    env.insert(env.end(), c.env.begin(), c.env.end());
    HostRun r = RunHost(env);
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    std::vector<int> draws;
    for (int f = 1; f <= 12; f++) {
      EXPECT_TRUE(r.has("Update " + std::to_string(f))) << c.name;
      if (r.has("Draw " + std::to_string(f))) draws.push_back(f);
    }
    EXPECT_EQ(draws, c.draws) << c.name;
  }
  // Without Changed the program draws every frame, as before.
  HostRun every = RunHost({"OV_HOST_DISPLAY=1", "OV_HOST_FRAMES=4"});
  EXPECT_TRUE(every.has("Draw 2") && every.has("Draw 3")) << every.out;
}

// Late in the run, once the window's own first events are over: only the
// run whose other thread asks for a redraw draws again.
TEST(AppLifeCycle, ARedrawRequestFromAnotherThreadEndsTheIdleWait) {
  for (const bool wake : {false, true}) {
    std::vector<std::string> env = {"OV_HOST_DISPLAY=1", "OV_HOST_FRAMES=40", "OV_HOST_DRAW_ON_CHANGE=1"};
    if (wake) env.push_back("OV_HOST_WAKE_AT=20");
    HostRun r = RunHost(env);
    ASSERT_EQ(r.status, 0) << r.err;
    int drawn_after = 0;
    for (int f = 21; f <= 40; f++) drawn_after += r.has("Draw " + std::to_string(f));
    EXPECT_EQ(drawn_after, wake ? 1 : 0) << r.out;
  }
}

TEST(AppLifeCycle, WithoutDisplayNothingIsDue) {
  HostRun r = RunHost({"OV_HOST_FRAMES=2"});
  EXPECT_EQ(r.out.find("Draw"), std::string::npos);
}

TEST(AppLifeCycle, CloseRequests) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool quits_after_frame_1;
    bool close_callback_runs;
  };
  const Case cases[] = {
      {"default quits", {"OV_HOST_CLOSE_AT=2", "OV_HOST_FRAMES=4"}, true, false},
      {"AppNoClose ignores it", {"OV_HOST_CLOSE_AT=2", "OV_HOST_FRAMES=4", "OV_HOST_FLAGS=0x2"}, false, false},
      {"a close callback replaces the quit",
       {"OV_HOST_CLOSE_AT=2", "OV_HOST_FRAMES=4", "OV_HOST_CLOSE_CALLBACK=1"}, false, true},
  };
  for (const Case& c : cases) {
    HostRun r = RunHost(c.env);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(r.has("Update 1")) << c.name;
    EXPECT_EQ(!r.has("Update 2"), c.quits_after_frame_1) << c.name << "\n" << r.out;
    EXPECT_EQ(r.has("Close"), c.close_callback_runs) << c.name;
  }
}

TEST(AppLifeCycle, InvalidTestSwitchesEndThroughTheFatalExit) {
  struct Case {
    const char* env;
    const char* message;
  };
  const Case cases[] = {
      {"OV_TEST_MOTION_RES=0", "OV_TEST_MOTION_RES must be in (0, 1]."},
      {"OV_TEST_MOTION_RES=1.5", "OV_TEST_MOTION_RES must be in (0, 1]."},
      {"OV_TEST_SEED=0", "Invalid OV_TEST_SEED (expected a positive integer)."},
      {"OV_TEST_GPU_TIMER=2", "Invalid OV_TEST_GPU_TIMER (expected 0 or 1)."},
  };
  for (const Case& c : cases) {
    HostRun r = RunHost({c.env});
    EXPECT_EQ(r.status, 255) << c.env;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.env << ": " << r.err;
    EXPECT_FALSE(r.has("Update 1")) << c.env;
  }
}

TEST(AppLifeCycle, ValidTestSwitchesAreAcceptedAndLogged) {
  HostRun r = RunHost({"OV_TEST_MOTION_RES=1", "OV_TEST_SEED=7", "OV_HOST_FRAMES=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("log: METAL_TEST_MOTION_RES requested=1.000 actual=1.000")) << r.out;
  EXPECT_TRUE(r.has("log: Metal verification random seed: 7")) << r.out;
}

// A copy of the host program of this test alone: copies are told apart by
// their executable's path, and other tests run the shared one meanwhile.
std::string PrivateHostCopy() {
  std::string dir = testing::TempDir() + "ov_single_instance_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string copy = dir + "/ov_host";
  std::filesystem::copy_file(OV_HOST_PROGRAM, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

TEST(AppSingleInstance, AnotherCopyRefusesOrDelaysTheStart) {
  const std::string host = PrivateHostCopy();
  // The first copy runs for about a second.
  HostProcess first({"OV_HOST_FRAMES=50", "OV_HOST_FRAME_MS=20"}, {}, host);
  first.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  HostRun refused = RunHost({"OV_HOST_FLAGS=0x100"}, {}, 20000, host);
  EXPECT_EQ(refused.status, 1) << "AppOneInstanceActivate must fail while another copy runs";
  EXPECT_FALSE(refused.has("Update 1"));

  auto t0 = std::chrono::steady_clock::now();
  HostRun waited = RunHost({"OV_HOST_FLAGS=0x200", "OV_HOST_FRAMES=1"}, {}, 20000, host);
  auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  HostRun done = first.finish();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(waited.status, 0) << "AppOneInstanceWait continues once the other copy ended";
  EXPECT_TRUE(waited.has("Update 1"));
  EXPECT_GE(waited_ms.count(), 300) << "it must have waited for the first copy";

  HostRun alone = RunHost({"OV_HOST_FLAGS=0x100", "OV_HOST_FRAMES=1"}, {}, 20000, host);
  EXPECT_EQ(alone.status, 0) << "with no other copy the start goes on";
  std::filesystem::remove_all(std::filesystem::path(host).parent_path());
}

}  // namespace
