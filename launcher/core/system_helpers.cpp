/*
 * Looks up this process's path by its pid and resolves symbolic links, keeping the unresolved path
 * when realpath fails; openWithSystem passes straight through to the platform layer.
 */
#include "launcher/core/system_helpers.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/open_with_system.h"
#include "platform/process_info.h"

namespace ivn {

std::string executablePath() {
  std::string path = platform::ProcessExecutablePath(uint32_t(getpid()));
  if (path.empty() || path.size() >= ExecutablePathLimit) return {};
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return path;
  return resolved;
}

bool openWithSystem(const std::string& target) { return platform::OpenWithSystem(target); }

}  // namespace ivn
