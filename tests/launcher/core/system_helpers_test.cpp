/*
 * Runs the launcher's system helpers and boot timeline against the real process and real children.
 * The opener test puts a script of its own first in PATH and reads back what the script saw;
 * because PATH belongs to the whole process, it skips itself when other threads exist. The
 * timeline tests go from fixed numbers to the live clock and then to forked children that send
 * their own age back through a pipe.
 */
#include "launcher/core/system_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "launcher/core/boot_timeline.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/support/process_env.h"

namespace ivn {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

TEST(SystemHelpers, ExecutablePathIsThisProgram) {
  std::string path = executablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
}

TEST(SystemHelpers, OpenWithSystemHandsTheTargetOverAsOneArgument) {
  TempDir dir;
  std::string opener = dir / "xdg-open";
  // The script records its argument count and first argument, so a target split at its space would
  // give a count other than 1.
  testing::writeFile(opener, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + (dir / "seen") + "\"\n");
  chmod(opener.c_str(), 0755);
  // The opener is found through the process's own PATH.
  if (!ovtest::OnlyThread()) GTEST_SKIP() << ovtest::NeedsOwnProcess;
  ovtest::ScopedProcessEnv path("PATH", (dir.path() + ":/usr/bin:/bin").c_str());
  // Shell syntax in the target must stay text.
  const std::string target = "https://example.org/a b?x=1&y=$(touch " + (dir / "pwned") + ")";
  ASSERT_TRUE(openWithSystem(target));
  for (int i = 0; i < 500 && !std::filesystem::exists(dir / "seen"); ++i) std::this_thread::sleep_for(10ms);
  // The shell's redirection creates the file before printf fills it, so the file can exist while
  // still empty.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(testing::readFile(dir / "seen"), "1|" + target);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(BootTimeline, LinesMeasureFromProcessStart) {
  EXPECT_EQ(boot::FormatLine("mounting game data", 812.4, -1), "[boot] mounting game data at 812 ms");
  // 1000.6 rounds to 1001, and 1000.6 - 812.4 = 188.2 rounds to 188; a negative previous time
  // gives no difference.
  EXPECT_EQ(boot::FormatLine("ui", 1000.6, 812.4), "[boot] ui at 1001 ms (+188)");
  EXPECT_EQ(boot::FormatLine("x", -1, -1), "[boot] x at -1 ms");
  std::string longWhat(300, 'w');
  EXPECT_EQ(boot::FormatLine(longWhat.c_str(), 1, -1).size(), 199u);

  double age = boot::ProcessAgeMs();
  EXPECT_GT(age, 0);
  EXPECT_LT(age, 10 * 60 * 1000.0);
  std::string first = boot::Line("first");
  std::string second = boot::Line("second");
  // Holds only if nothing earlier in this process asked for a line.
  EXPECT_EQ(first.find(" (+"), std::string::npos);
  EXPECT_NE(second.find(" (+"), std::string::npos);
}

// A process asked its age right after it began is a few milliseconds old:
// the figure is true to within a clock tick, not off by a fraction of the
// boot time's whole second.
TEST(BootTimeline, AFreshProcessIsAsOldAsItIs) {
  for (int round = 0; round < 5; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const double age = boot::ProcessAgeMs();
      (void)!write(fds[1], &age, sizeof age);
      _exit(0);
    }
    // With the parent's write end closed, read returns 0 instead of blocking if the child dies
    // before writing.
    close(fds[1]);
    double age = -1;
    EXPECT_EQ(read(fds[0], &age, sizeof age), ssize_t(sizeof age));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    const double tickMs = 1000.0 / double(sysconf(_SC_CLK_TCK));
    EXPECT_GE(age, -tickMs) << "round " << round;
    EXPECT_LT(age, 100.0 + tickMs) << "round " << round;
  }
}

}  // namespace
}  // namespace ivn
