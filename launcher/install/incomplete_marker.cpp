/*
 * Makes and removes the folder that stands for an unfinished run. Callers of ensure() go through
 * one call_once, so concurrent ones wait for the first attempt and then share its result; a failed
 * attempt is not repeated by the same object.
 */
#include "launcher/install/incomplete_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/install/install_state.h"

namespace ivn {

IncompleteMarker::IncompleteMarker(const std::string& installDir)
    : installDir_(installDir), path_(installDir + "/" + kPatchIncompleteDir) {}

bool IncompleteMarker::ensure() {
  std::call_once(once_, [this] { make(); });
  return made();
}

void IncompleteMarker::make() {
  // A marker already in place makes mkdir fail but still passes the lstat test; a link or plain
  // file under that name does not.
  const bool created = ::mkdir(path_.c_str(), 0755) == 0;
  struct stat st;
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (created) {
    // The marker must survive a crash right after the first change it covers.
    const int dir = ::open(installDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    if (!synced) return;
  }
  ok_.store(true, std::memory_order_release);
}

bool removeIncompleteMarker(const std::string& installDir) {
  const std::string path = installDir + "/" + kPatchIncompleteDir;
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace ivn
