// The set-aside list ".ivn-patch-aside": full paths of old copies (names
// holding ".old-") to delete at the start of the next run. Only paths inside
// the install folder are ever deleted: a line that names anything else,
// lexically or through a linked folder, is logged and dropped untouched.
#pragma once
#include <string>

namespace ivn {

struct AsideCleanup {
  int removed = 0;  // old copies deleted (or already gone)
  int kept = 0;     // still on disk; their lines stay in the list
  int ignored = 0;  // lines naming paths outside the install
};

// Appends one full path under the process-wide set-aside lock.
bool appendAsidePath(const std::string& installDir, const std::string& fullPath);

// Deletes the listed old copies under the same lock, then rewrites the list
// with the lines kept, or removes it when none is left. Logs
// "[patcher] replaced files cleaned up: N removed, M still in use" when
// anything was removed or kept.
AsideCleanup cleanAsideList(const std::string& installDir);

}  // namespace ivn
