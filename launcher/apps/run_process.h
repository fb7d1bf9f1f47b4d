// Running a system tool and waiting for it.
#pragma once
#include <string>
#include <vector>

namespace ivn {

// Runs arguments[0] (an absolute path; PATH is not searched) with the
// arguments and the launcher's environment, and waits for it. True on a
// normal exit with status 0; otherwise error (when given) receives
// "<program>: <system text>" when it could not start, or "<program> exited
// with status <n>" (-1 when a signal ended it).
bool macRunProcess(const std::vector<std::string>& arguments, std::string* error);

}  // namespace ivn
