/*
 * Resolves install-relative paths by descending from an open directory descriptor, one openat per
 * folder, so the folder acted on is the very one that was checked. Opening the root records its
 * device and inode, and a folder reached through a link is accepted as inside only if walking up
 * from it meets that pair again. Removal and existence checks reuse this descent and then act on
 * the last name without following it. The root must be opened first; until then each descent
 * fails.
 */
#include "launcher/install/install_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ivn {
namespace {

// Deeper than any install; a walk up that goes on longer is treated as outside.
constexpr int kMaxDepth = 4096;

int openDir(int at, const char* name, bool follow) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

}  // namespace

InstallParent::~InstallParent() {
  if (fd >= 0) ::close(fd);
}

InstallRoot::~InstallRoot() {
  if (fd_ >= 0) ::close(fd_);
}

bool InstallRoot::open(const std::string& installDir) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = openDir(AT_FDCWD, installDir.c_str(), true);
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return true;
}

// For a folder a/b below the install, the loop compares b, then a, then the install folder, and
// returns true on the third round. It walks on a duplicate, so the caller's descriptor stays open.
bool InstallRoot::holds(int dirFd) const {
  int cur = ::dup(dirFd);
  for (int depth = 0; cur >= 0 && depth < kMaxDepth; ++depth) {
    struct stat st;
    if (::fstat(cur, &st) != 0) break;
    if (st.st_dev == dev_ && st.st_ino == ino_) {
      ::close(cur);
      return true;
    }
    const int up = openDir(cur, "..", false);
    struct stat upSt;
    const bool atTop = up >= 0 && ::fstat(up, &upSt) == 0 && upSt.st_dev == st.st_dev && upSt.st_ino == st.st_ino;
    ::close(cur);
    cur = up;
    if (atTop) break;  // the file system's root is its own parent
  }
  // Reached with an open descriptor after a failed fstat, at the top, or when the depth limit runs
  // out.
  if (cur >= 0) ::close(cur);
  return false;
}

// For "data/tex/a.pak" this opens data, then tex, and hands out tex's descriptor with the leaf
// "a.pak"; for plain "a.pak" it hands out a duplicate of the root. A trailing slash leaves an
// empty last segment and fails. out is changed only on Ok, and then owns the descriptor.
InstallRoot::Walk InstallRoot::openParent(const std::string& rel, bool create, bool allowOutside,
                                          InstallParent& out) const {
  if (fd_ < 0 || rel.empty()) return Walk::Failed;
  int cur = ::dup(fd_);
  if (cur < 0) return Walk::Failed;
  bool outside = false;
  size_t start = 0;
  for (;;) {
    const size_t slash = rel.find('/', start);
    const std::string seg = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") {
      ::close(cur);
      return Walk::Failed;
    }
    if (slash == std::string::npos) {
      if (out.fd >= 0) ::close(out.fd);
      out.fd = cur;
      out.leaf = seg;
      out.outside = outside;
      return Walk::Ok;
    }
    // The result is ignored because the folder usually exists already; the open below decides
    // whether the walk goes on.
    if (create) ::mkdirat(cur, seg.c_str(), 0755);
    int next = openDir(cur, seg.c_str(), false);
    // The first open refuses links, so only a link gets a second, following open. The test then
    // runs on the opened descriptor rather than the name, so changing the link afterwards cannot
    // alter what was tested.
    if (next < 0) {
      struct stat st;
      const bool link = ::fstatat(cur, seg.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      if (link) next = openDir(cur, seg.c_str(), true);
      if (next >= 0 && !holds(next)) {
        if (!allowOutside) {
          ::close(next);
          ::close(cur);
          return Walk::Outside;
        }
        // Stays set for the rest of the walk, even if a later link leads back in.
        outside = true;
      }
    }
    ::close(cur);
    if (next < 0) return Walk::Failed;
    cur = next;
    start = slash + 1;
  }
}

std::string reopenPath(int fd, const std::string& fallback) {
#ifdef __linux__
  (void)fallback;
  // This path names the open file itself, so a rename in between does not matter, but it works
  // only while fd stays open.
  return "/proc/self/fd/" + std::to_string(fd);
#else
  (void)fd;
  return fallback;
#endif
}

bool removeWithin(const InstallRoot& root, const std::string& rel, bool allowOutside, bool* outside) {
  if (outside != nullptr) *outside = false;
  InstallParent parent;
  const InstallRoot::Walk walk = root.openParent(rel, false, allowOutside, parent);
  if (walk == InstallRoot::Walk::Outside) {
    if (outside != nullptr) *outside = true;
    return false;
  }
  if (walk == InstallRoot::Walk::Failed) return !existsWithin(root, rel);
  ::unlinkat(parent.fd, parent.leaf.c_str(), 0);
  struct stat st;
  // The outcome is judged by looking again, not by unlinkat's result. With flags 0 unlinkat does
  // not remove folders, so a folder under this name yields false.
  return ::fstatat(parent.fd, parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool existsWithin(const InstallRoot& root, const std::string& rel) {
  InstallParent parent;
  if (root.openParent(rel, false, true, parent) != InstallRoot::Walk::Ok) return false;
  struct stat st;
  return ::fstatat(parent.fd, parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace ivn
