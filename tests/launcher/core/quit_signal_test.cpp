// The quit signal's answer time, in a child process that waits in a blocking
// open of a FIFO (restarted after the signal) or answers and ends in its own
// time.
#include "platform/quit_signal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child_wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

enum class Child { WaitsOnAFifo, AnswersThenTakesTwoSeconds };

// The child's status and what it wrote to standard error.
int runChild(Child kind, const fs::path& dir, std::string& err) {
  const fs::path fifo = dir / "fifo", errPath = dir / "stderr.txt", ready = dir / "ready";
  if (::mkfifo(fifo.c_str(), 0600) != 0) return -2;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    platform::WatchQuitSignals();
    std::ofstream(ready) << "1";
    if (kind == Child::WaitsOnAFifo) {
      ::open(fifo.c_str(), O_RDONLY);  // no writer ever comes
      ::_exit(3);
    }
    while (!platform::QuitSignalReceived()) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(2s);
    ::_exit(7);
  }
  for (int i = 0; i < 500 && !fs::exists(ready); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);  // into the open
  ::kill(pid, SIGTERM);
  const int status = ovtest::WaitChildExit(pid, 10s);
  err = readAll(errPath);
  return status;
}

TEST(QuitSignal, AnUnansweredSignalEndsTheProcessAndAnAnsweredOneLetsItEndInItsOrder) {
  struct Case {
    Child kind;
    int status;
    bool saysSo;
  };
  const Case cases[] = {{Child::WaitsOnAFifo, 0, true}, {Child::AnswersThenTakesTwoSeconds, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    char pattern[] = "/tmp/ivn-quit-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    std::string err;
    EXPECT_EQ(runChild(c.kind, dir, err), c.status);
    EXPECT_EQ(err.find("quit signal not answered within a second") != std::string::npos, c.saysSo) << err;
    fs::remove_all(dir);
  }
}

}  // namespace
