#include "launcher/core/spawn_checked.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/env.h"
#include "launcher/core/handed_environment.h"

namespace ivn {

namespace {

std::string entryName(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  return eq ? std::string(entry, size_t(eq - entry)) : std::string(entry);
}

// Runs in the child between fork and execve: async-signal-safe calls only.
// execve resets caught signals but keeps ignored ones and the blocked mask,
// so whatever the launcher's threads (or whoever started the launcher) set
// up would otherwise reach the client.
void resetSignals() {
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    ::sigaction(s, &byDefault, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void reportAndExit(int fd) {
  const int error = errno;
  ssize_t ignored = ::write(fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

std::vector<std::string> childEnvironment(char* const* current, const EnvList& list) {
  std::vector<std::string> out;
  for (char* const* e = current; e && *e; ++e) {
    const std::string name = entryName(*e);
    bool replaced = false;
    for (const auto& pair : list) replaced = replaced || pair.first == name;
    if (!replaced) out.emplace_back(*e);
  }
  for (const auto& pair : list) out.push_back(pair.first + "=" + pair.second);
  return out;
}

bool spawnChecked(const std::string& directory, const std::string& program, const EnvList& list,
                  const std::vector<std::string>& extraArgs) {
  // Everything the child touches is built before the fork.
  std::vector<std::string> args;
  args.push_back(program);
  for (const std::string& a : extraArgs) args.push_back(a);
  std::vector<std::string> env = handedEnvironment(list);
  std::vector<char*> argv = OV::ExecPointers(args);
  std::vector<char*> envp = OV::ExecPointers(env);
  const char* dir = directory.c_str();

  // Close-on-exec from the start: a fork by another thread in between would
  // hand the write end to a program that keeps this start waiting.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    errno = error;
    return false;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    resetSignals();
    if (::chdir(dir) != 0) reportAndExit(pipeFds[1]);
    ::execve(argv[0], argv.data(), envp.data());
    reportAndExit(pipeFds[1]);
  }

  ::close(pipeFds[1]);
  int childError = 0;
  size_t got = 0;
  while (got < sizeof childError) {
    const ssize_t n = ::read(pipeFds[0], reinterpret_cast<char*>(&childError) + got, sizeof childError - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(pipeFds[0]);
  if (got != sizeof childError) return true;  // end of file: execve closed the pipe
  ::waitpid(child, nullptr, 0);
  errno = childError;
  return false;
}

}  // namespace ivn
