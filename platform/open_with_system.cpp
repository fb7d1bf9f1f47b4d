/*
 * Forks twice so that xdg-open runs detached, while the caller waits only for the short-lived
 * middle process.
 */
#include "platform/open_with_system.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool OpenWithSystem(const std::string& target) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    pid_t opener = fork();
    if (opener < 0) _exit(127);
    if (opener > 0) _exit(0);
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()), nullptr};
    execvp("xdg-open", argv);
    _exit(127);
  }
  // A signal can interrupt the wait; without the retry the exited child would stay a zombie.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace platform
