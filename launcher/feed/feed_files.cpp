/*
 * Gives the feed its file paths under the host's data root and the file access it needs: folder
 * creation, whole-file reads and writes, and directory listing. A write goes to a temporary file
 * that then replaces the target, so a failed one leaves the earlier file intact. Reads, writes and
 * listings report failure as false and leave the logging to the caller.
 */
#include "launcher/feed/feed_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/common/log_stamped.h"
#include "launcher/feed/feed_state.h"

namespace ivn {

namespace {

constexpr size_t kReadChunk = 65536;

bool writeAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part of the bytes; the loop then sends the rest from here.
    at += size_t(n);
  }
  return true;
}

}  // namespace

std::string launcherConfigDir() { return feedHost().dataRoot() + "/config" + "/ivn/launcher"; }
std::string feedCacheFile() { return launcherConfigDir() + "/feed.json"; }
std::string feedImageDir() { return launcherConfigDir() + "/cache"; }

// Results of mkdir are not looked at: a folder that exists already is fine, and a real failure
// shows when a file inside cannot be opened.
void feedMakeCacheDirs() {
  const std::string root = feedHost().dataRoot();
  // The data root and any folder missing above it are the player's alone.
  for (size_t slash = root.find('/', 1); !root.empty(); slash = root.find('/', slash + 1)) {
    ::mkdir(root.substr(0, slash).c_str(), 0700);
    // npos marks the last round, where substr() took the whole root: "/a/b" makes "/a", then
    // "/a/b".
    if (slash == std::string::npos) break;
  }
  ::mkdir((root + "/config").c_str(), 0700);
  ::mkdir((root + "/config/ivn").c_str(), 0700);
  ::mkdir(launcherConfigDir().c_str(), 0700);
  ::mkdir(feedImageDir().c_str(), 0700);
}

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
  const std::string part = path + ".part";
  // A leftover temporary (or a link planted in its place) goes first, and the
  // new one is made fresh, so the bytes never land outside the folder.
  ::unlink(part.c_str());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes);
  // Some file systems report a failed write only at close, so its result decides too.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

bool readFileLimited(const std::string& path, size_t limit, std::string& out, bool followLinks) {
  // Non-blocking open: a FIFO with no writer must not hold up the frame.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  char chunk[kReadChunk];
  // Stops once past the limit, so an oversized file returns up to 65536 bytes more than limit and
  // the caller can tell by the size.
  while (bytes.size() <= limit) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, size_t(n));
  }
  ::close(fd);
  out = std::move(bytes);
  return true;
}

bool listFiles(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (e->d_type == DT_DIR) continue;
    // Not all file systems fill in the entry type, so stat() has to tell folders apart here.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    }
    names.push_back(name);
  }
  ::closedir(d);
  return true;
}

void feedLog(const std::string& text) { logStamped("[feed] " + text); }

}  // namespace ivn
