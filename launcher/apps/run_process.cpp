/*
 * Starts one program directly, without a shell, blocks until it has ended and turns the outcome
 * into a bool and an optional text.
 */
#include "launcher/apps/run_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "engine/base/env.h"

namespace ivn {

bool macRunProcess(const std::vector<std::string>& arguments, std::string* error) {
  if (arguments.empty()) {
    if (error) *error = "no program given";
    return false;
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, which outlive the call; the closing null ends
  // the list.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = OV::EnvEntries();  // what EnvGet sees
  std::vector<char*> envp = OV::ExecPointers(env);
  pid_t pid = 0;
  int failed = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
  if (failed != 0) {
    if (error) *error = arguments[0] + ": " + std::strerror(failed);
    return false;
  }
  int status = 0;
  // A signal handled by the launcher can interrupt the wait, which must then resume or the child's
  // status would be lost.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (error) *error = arguments[0] + " exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return false;
}

}  // namespace ivn
