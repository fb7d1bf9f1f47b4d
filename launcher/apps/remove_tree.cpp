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

// Folders found not empty after their one reading (someone adds to the tree,
// or the reading missed what was renamed meanwhile) that are read again.
constexpr int MaxRereads = 8;

bool fail(std::string* reason, const std::string& what) {
  if (reason) *reason = what + ": " + std::strerror(errno);
  return false;
}

// A folder unpacked without its write bit gets it back once.
bool removeIn(int fd, const char* name, int flags) {
  if (::unlinkat(fd, name, flags) == 0) return true;
  if (errno != EACCES && errno != EPERM) return false;
  if (::fchmod(fd, S_IRWXU) != 0) return false;
  return ::unlinkat(fd, name, flags) == 0;
}

// One folder on the way down from the top: its name in the folder above and
// the subfolders its reading found, still to be removed.
struct Level {
  std::string name;
  std::vector<std::string> folders;
  bool read = false;
};

// One reading of the folder from its start: every entry that is no folder is
// removed as it is read, the folders are kept for later. Reading goes on past
// what was removed, so the folder is read once however large it is. On
// failure, name is the entry that could not be removed (empty: the folder).
bool readFolder(int fd, Level& level, std::string& failedName) {
  const int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  auto failed = [&](const char* name) {
    const int error = errno;
    failedName = name;
    ::closedir(dir);
    errno = error;
    return false;
  };
  errno = 0;
  for (dirent* e; (e = ::readdir(dir)) != nullptr; errno = 0) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return failed(name);
      }
      isDir = S_ISDIR(st.st_mode);
    }
    if (!isDir && !removeIn(fd, name, 0)) {
      if (errno == ENOENT) continue;
      if (errno != EISDIR) return failed(name);
      isDir = true;
    }
    if (isDir) level.folders.emplace_back(name);
  }
  if (errno != 0) return failed("");
  ::closedir(dir);
  return true;
}

// Closes fd, keeping errno for the reason.
bool closeAndFail(int fd, std::string* reason, const std::string& what) {
  const int error = errno;
  ::close(fd);
  errno = error;
  return fail(reason, what);
}

bool removeFolderTree(const std::string& path, std::string* reason, int& rereads) {
  int fd = ::open(path.c_str(), DirFlags);
  if (fd < 0) return fail(reason, path);
  // The folders walked down from path (the first is path itself); going up is
  // ".." of a folder entered without following a link, so it is the folder
  // we came from. Two descriptors are open at most, three while reading.
  std::vector<Level> down(1);
  for (;;) {
    Level& here = down.back();
    if (!here.read) {
      here.read = true;
      std::string name;
      if (!readFolder(fd, here, name))
        return closeAndFail(fd, reason, path + (name.empty() ? " (" + std::to_string(down.size() - 1) + " folders down)" : ": " + name));
      continue;
    }
    if (!here.folders.empty()) {
      std::string name = std::move(here.folders.back());
      here.folders.pop_back();
      int sub = ::openat(fd, name.c_str(), DirFlags);
      if (sub < 0 && errno == EACCES && ::fchmodat(fd, name.c_str(), S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
        sub = ::openat(fd, name.c_str(), DirFlags);  // a folder unpacked without its read bit
      if (sub < 0) {
        if (errno == ENOENT) continue;
        return closeAndFail(fd, reason, path + ": " + name);
      }
      ::close(fd);
      fd = sub;
      down.push_back(Level{std::move(name), {}, false});
      continue;
    }
    if (down.size() == 1) break;
    const int up = ::openat(fd, "..", DirFlags);
    ::close(fd);
    if (up < 0) return fail(reason, path + " (going up)");
    fd = up;
    std::string gone = std::move(here.name);
    down.pop_back();
    if (removeIn(fd, gone.c_str(), AT_REMOVEDIR) || errno == ENOENT) continue;
    if (errno == ENOTEMPTY && ++rereads <= MaxRereads) {
      down.back().folders.push_back(std::move(gone));
      continue;
    }
    return closeAndFail(fd, reason, path + ": " + gone);
  }
  ::close(fd);
  return true;
}

}  // namespace

bool removeTree(const std::string& path, std::string* reason) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || fail(reason, path);
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || fail(reason, path);
  int rereads = 0;
  for (;;) {
    if (!removeFolderTree(path, reason, rereads)) return false;
    if (::rmdir(path.c_str()) == 0) return true;
    if (errno != ENOTEMPTY || ++rereads > MaxRereads) return fail(reason, path);
  }
}

}  // namespace ivn
