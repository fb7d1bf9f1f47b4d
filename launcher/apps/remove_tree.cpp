#include "launcher/apps/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ivn {

namespace {

constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool fail(std::string* reason, const std::string& what) {
  if (reason) *reason = what + ": " + std::strerror(errno);
  return false;
}

// The first entry of the folder other than "." and ".."; empty when none.
bool firstEntry(int fd, std::string& name, bool& isDir) {
  name.clear();
  int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  for (dirent* e; (e = ::readdir(dir)) != nullptr;) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    name = e->d_name;
    break;
  }
  ::closedir(dir);
  if (name.empty()) return true;
  struct stat st {};
  if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  isDir = S_ISDIR(st.st_mode);
  return true;
}

}  // namespace

bool removeTree(const std::string& path, std::string* reason) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || fail(reason, path);
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || fail(reason, path);
  int fd = ::open(path.c_str(), DirFlags);
  if (fd < 0) return fail(reason, path);
  // The names walked down from path; going up is ".." of a folder we entered
  // without following a link, so it is the folder we came from.
  std::vector<std::string> down;
  for (;;) {
    std::string name;
    bool isDir = false;
    if (!firstEntry(fd, name, isDir)) {
      ::close(fd);
      return fail(reason, path + " (" + std::to_string(down.size()) + " folders down)");
    }
    if (!name.empty() && !isDir) {
      if (::unlinkat(fd, name.c_str(), 0) != 0) {
        ::close(fd);
        return fail(reason, path + ": " + name);
      }
      continue;
    }
    if (!name.empty()) {
      ::fchmod(fd, S_IRWXU);  // a folder unpacked without its write bit
      int sub = ::openat(fd, name.c_str(), DirFlags);
      if (sub < 0) {
        ::close(fd);
        return fail(reason, path + ": " + name);
      }
      ::close(fd);
      fd = sub;
      down.push_back(std::move(name));
      continue;
    }
    if (down.empty()) break;
    int up = ::openat(fd, "..", DirFlags);
    ::close(fd);
    if (up < 0) return fail(reason, path + " (going up)");
    fd = up;
    if (::unlinkat(fd, down.back().c_str(), AT_REMOVEDIR) != 0) {
      ::close(fd);
      return fail(reason, path + ": " + down.back());
    }
    down.pop_back();
  }
  ::close(fd);
  return ::rmdir(path.c_str()) == 0 || fail(reason, path);
}

}  // namespace ivn
