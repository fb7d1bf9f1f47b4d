#include "engine/misc/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>

#include "engine/misc/cpu.h"
#include "tests/engine/misc/str_text.h"

using namespace OV;

namespace {

using ov_test::Utf8;

// Forks a child that sleeps ms milliseconds and exits.
pid_t SleepingChild(int ms) {
  pid_t pid = fork();
  if (pid == 0) {
    usleep(useconds_t(ms) * 1000);
    _exit(0);
  }
  return pid;
}

// Starts a process that is not our child: a child forks a grandchild that
// sleeps ms milliseconds, reports its pid and exits, so the grandchild is
// adopted by another process.
pid_t OrphanSleeping(int ms) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) {
      close(fds[0]);
      close(fds[1]);
      usleep(useconds_t(ms) * 1000);
      _exit(0);
    }
    ssize_t n = write(fds[1], &grandchild, sizeof grandchild);
    _exit(n == sizeof grandchild ? 0 : 1);
  }
  close(fds[1]);
  pid_t grandchild = -1;
  if (read(fds[0], &grandchild, sizeof grandchild) != sizeof grandchild) grandchild = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return grandchild;
}

bool Exists(pid_t pid) { return kill(pid, 0) == 0; }

}  // namespace

TEST(ProcessInfo, ListHoldsThisProcess) {
  Memc<uint32_t> pids;
  ProcList(pids);
  EXPECT_GT(pids.elms(), 0);
  EXPECT_TRUE(pids.has(uint32_t(getpid())));
}

TEST(ProcessInfo, NameIsTheExecutablePath) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(Utf8(ProcName(uint32_t(getpid()))), self);
  EXPECT_EQ(ProcName(0x7FFFFFF0u).length(), 0);
}

TEST(ProcessInfo, WindowOnlyForThisProcess) {
  static int window;
  ProcessConfig.app_window = [] { return static_cast<void*>(&window); };
  EXPECT_EQ(ProcWindow(uint32_t(getpid())), &window);
  EXPECT_EQ(ProcWindow(0), nullptr);
  EXPECT_EQ(ProcWindow(uint32_t(getppid())), nullptr);
  ProcessConfig.app_window = nullptr;
  EXPECT_EQ(ProcWindow(uint32_t(getpid())), nullptr);
}

TEST(ProcessInfo, ProcessorCount) {
  EXPECT_GE(CPU.cores, 1);
  EXPECT_GE(CPU.threads, 1);
  EXPECT_EQ(CPU.cores, int32_t(sysconf(_SC_NPROCESSORS_CONF)));
  EXPECT_EQ(CPU.name.length(), 0);
}

TEST(ProcessWait, ChildWithAndWithoutLimit) {
  EXPECT_TRUE(ProcWait(0, 0));

  pid_t child = SleepingChild(150);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(ProcWait(uint32_t(child), 20));
  EXPECT_TRUE(ProcWait(uint32_t(child), 5000));
  EXPECT_FALSE(Exists(child));  // reaped

  child = SleepingChild(50);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ProcWait(uint32_t(child), -1));
  EXPECT_FALSE(Exists(child));
}

TEST(ProcessWait, OtherProcessIsWaitedForUntilItEnds) {
  pid_t other = OrphanSleeping(300);
  ASSERT_GT(other, 0);
  ASSERT_TRUE(Exists(other));
  // Not our child: the wait must still see it running...
  EXPECT_FALSE(ProcWait(uint32_t(other), 30));
  // ...and return only once it has ended.
  EXPECT_TRUE(ProcWait(uint32_t(other), 10000));
  EXPECT_TRUE(ProcWait(uint32_t(other), 0));  // ended: no wait at all

  pid_t other2 = OrphanSleeping(100);
  ASSERT_GT(other2, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ProcWait(uint32_t(other2), -1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}
