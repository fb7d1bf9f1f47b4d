// Starting a program as a child that outlives the launcher, and knowing
// whether it really began executing: a close-on-exec pipe carries the
// child's errno back when chdir or execve fails, and reads end-of-file once
// execve has succeeded.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace ivn {

// (name, value) pairs in the order they reach the child.
using EnvList = std::vector<std::pair<std::string, std::string>>;

// The child's environment: every entry of current (a null-terminated
// "NAME=value" array) whose name is not one of list's, in order, then list's
// pairs in order. Names are compared byte for byte.
std::vector<std::string> childEnvironment(char* const* current, const EnvList& list);

// Starts program (a bare file name) in directory with the arguments program,
// extraArgs... and the merged environment. The child starts with the default
// disposition of every signal and nothing blocked, whatever the launcher set
// for itself. False with errno set to the child's error when it did not start.
bool spawnChecked(const std::string& directory, const std::string& program, const EnvList& list,
                  const std::vector<std::string>& extraArgs);

}  // namespace ivn
