// Waiting for a started child program with a time limit.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace ovtest {

// The exit status, 1000 + the signal when a signal ended it, or -1 when it
// did not end in time (it is then killed).
inline int WaitChildExit(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

}  // namespace ovtest
