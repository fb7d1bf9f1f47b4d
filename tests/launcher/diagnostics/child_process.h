// Runs a test body in a child process, where process-wide state (the log
// writer, signal handlers, atexit) may be set up once and torn down with it.
#pragma once
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace ivntest {

struct ChildEnd {
  bool exited = false;
  int code = -1;    // exit status when exited
  int signal = 0;   // the signal that ended it otherwise
  int pid = 0;      // the child's process id
};

// body runs in the child; it ends the child itself or returns (exit status 0).
// The child is killed after limitSeconds.
inline ChildEnd runInChild(const std::function<void()>& body, int limitSeconds = 60) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  ChildEnd end;
  end.pid = int(pid);
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  end.exited = WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

inline int threadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

}  // namespace ivntest
