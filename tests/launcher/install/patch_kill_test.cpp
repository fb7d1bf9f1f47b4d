// A run killed mid-download and a run started while another process holds
// the install. The other process is this test program again, run for the
// child test alone, so the switches it reads once per process start fresh.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/base/env.h"
#include "tests/support/process_env.h"
#include "launcher/install/install_state.h"
#include "tests/launcher/install/patch_fixture.h"

namespace {

using namespace ivntest;

std::vector<GameFile> killGame() {
  return {
      {"Bin/Client", randomBytes(100000, 21), true},
      {"Bin/Engine.pak", textBytes(400000, "engine"), false},
      {"Bin/data.pak", randomBytes(300000, 22), false},
  };
}

// The child: patches IVN_TEST_CHILD_INSTALL from IVN_TEST_CHILD_ORIGIN with
// the key in IVN_TEST_CHILD_KEY. Skipped in an ordinary test run.
TEST(PatchKillChild, RunsAPatch) {
  const char* origin = OV::EnvGet("IVN_TEST_CHILD_ORIGIN");
  if (origin == nullptr) GTEST_SKIP() << "only run as the child of PatchKill";
  const std::string key = readFile(OV::EnvGet("IVN_TEST_CHILD_KEY"));
  const RunResult r = runPatch(origin, OV::EnvGet("IVN_TEST_CHILD_INSTALL"), false, nullptr, nullptr, key);
  EXPECT_TRUE(r.ok);
}

class PatchKill : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTree(game.path(), killGame());
    buildOrigin(game.path(), originDir.path());
    install = installDir.path() + "/Game";
    writeFile(keyFile, releaseKeys().pub);
    writeFile(stallFlag, "stall");
  }

  // Starts the child run; it stalls before its first object write while the flag file exists.
  pid_t startChild() {
    std::vector<std::string> env = ovtest::ChildEnvironment({{"IVN_TEST_CHILD_ORIGIN", folderOrigin(originDir.path())},
                                                             {"IVN_TEST_CHILD_INSTALL", install},
                                                             {"IVN_TEST_CHILD_KEY", keyFile},
                                                             {"IVN_PATCH_TEST_STALL", stallFlag}});
    std::vector<char*> envp = ovtest::ExecPointers(env);
    char* argv[] = {const_cast<char*>("test_install"), const_cast<char*>("--gtest_filter=PatchKillChild.RunsAPatch"),
                    nullptr};
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }

  bool waitForMarker() {
    for (int i = 0; i < 1000; ++i) {
      if (exists(install + "/.ivn-patch-incomplete")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempDir game, originDir, installDir, scratch;
  std::string install;
  std::string keyFile = scratch / "key.pem";
  std::string stallFlag = scratch / "stall";
};

TEST_F(PatchKill, KilledRunLeavesTheMarkerAndTheNextRunCompletes) {
  const pid_t child = startChild();
  ASSERT_TRUE(waitForMarker());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_FALSE(ivn::IsInstallComplete(install));
  const RunResult r = runPatch(folderOrigin(originDir.path()), install);
  ASSERT_TRUE(r.ok) << r.last().errorKey;
  EXPECT_TRUE(ivn::IsInstallComplete(install));
  EXPECT_EQ(treeOf(install), expectedTree(killGame()));
  EXPECT_FALSE(anyPartFile(install));
}

TEST_F(PatchKill, RunAgainstABusyInstallFailsOnTheLock) {
  const pid_t child = startChild();
  ASSERT_TRUE(waitForMarker());
  const RunResult busy = runPatch(folderOrigin(originDir.path()), install);
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.states(), std::vector<std::string>{"error"});
  EXPECT_EQ(busy.last().errorKey, "launcher.patch.write_failed");

  ::unlink(stallFlag.c_str());  // let the child finish
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(ivn::IsInstallComplete(install));
  EXPECT_EQ(treeOf(install), expectedTree(killGame()));
}

}  // namespace
