// Every test program logs into a temporary folder of its own, never into the
// folder it works in; the folder goes when the program's tests pass and stays
// when one fails. The program runs itself as the child that logs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "tests/support/child_wait.h"
#include "tests/support/process_env.h"

namespace {

namespace fs = std::filesystem;

// The log folders left in `tmp` by one run of the child test in `work`.
int RunChild(const fs::path& tmp, const fs::path& work, bool fail, int& exit_status) {
  ovtest::EnvChanges changes = {{"TMPDIR", tmp.string()}, {"OV_TEST_LOG_CHILD", "1"}};
  if (fail) changes.push_back({"OV_TEST_LOG_CHILD_FAILS", "1"});
  std::vector<std::string> env_text = ovtest::ChildEnvironment(changes);
  std::vector<char*> envp = ovtest::ExecPointers(env_text);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=TestLogFolderChild.LogsALine";
  char* argv[] = {self.data(), filter.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) == 0) execve(self.c_str(), argv, envp.data());
    _exit(127);
  }
  exit_status = ovtest::WaitChildExit(pid, std::chrono::seconds(60));
  int folders = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(tmp))
    if (e.path().filename().string().rfind("ov-test-log-", 0) == 0) {
      ++folders;
      EXPECT_TRUE(fs::exists(e.path() / "log.txt")) << e.path();
    }
  return folders;
}

}  // namespace

TEST(TestLogFolderChild, LogsALine) {
  if (!OV::EnvGet("OV_TEST_LOG_CHILD")) GTEST_SKIP() << "run by TestLogFolder";
  OV::LogLine("a line from the child");
  EXPECT_EQ(OV::EnvGet("OV_TEST_LOG_CHILD_FAILS"), nullptr) << "the failing run";
}

TEST(TestLogFolder, GoesWhenTheTestsPassAndStaysWhenOneFails) {
  struct Case {
    bool fail;
    int exit_status;
    int folders_left;
  };
  for (const Case c : {Case{false, 0, 0}, Case{true, 1, 1}}) {
    SCOPED_TRACE(c.fail ? "a failing run" : "a passing run");
    char pattern[] = "/tmp/ov-log-folder-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path tmp = pattern, work = tmp / "work";
    fs::create_directory(work);
    int status = -1;
    EXPECT_EQ(RunChild(tmp, work, c.fail, status), c.folders_left);
    EXPECT_EQ(status, c.exit_status);
    EXPECT_TRUE(fs::is_empty(work)) << "the child wrote into the folder it works in";
    fs::remove_all(tmp);
  }
}
