/*
 * Opens files for reading without blocking on a FIFO and hands out only descriptors that fstat
 * reports as regular files. The stream and whole-file readers both build on openRegularFile, so
 * they share its refusals and its log line.
 */
#include "launcher/common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/common/log_stamped.h"

namespace ivn {

int openRegularFile(const std::string& path, LinkRule links) {
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal in the moment before
  // the type check.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == LinkRule::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    // ENXIO: a socket; ELOOP: a link where none is taken.
    if (errno == ENXIO || errno == ELOOP) logStamped("[launcher] not a regular file, not read: " + path);
    return -1;
  }
  struct stat st {};
  // The type is asked of the open descriptor, so it is the type of the very file that will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    logStamped("[launcher] not a regular file, not read: " + path);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FILE* openRegularStream(const std::string& path, LinkRule links) {
  const int fd = openRegularFile(path, links);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "rb");
  // fdopen takes over the descriptor only when it succeeds.
  if (file == nullptr) ::close(fd);
  return file;
}

FileRead readRegularFile(const std::string& path, size_t cap, std::string& out, LinkRule links) {
  const int fd = openRegularFile(path, links);
  if (fd < 0) return FileRead::Refused;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) > cap) {
    ::close(fd);
    return FileRead::TooLarge;
  }
  std::string bytes;
  bytes.reserve(size_t(st.st_size));
  char chunk[65536];
  FileRead result = FileRead::Read;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = FileRead::Failed;
    if (n <= 0) break;
    // Tested before appending, so a file that grows after fstat stops here: with cap 10, 8 bytes
    // held and 3 read, 11 is too many.
    if (bytes.size() + size_t(n) > cap) {
      result = FileRead::TooLarge;
      break;
    }
    bytes.append(chunk, size_t(n));
  }
  ::close(fd);
  if (result == FileRead::Read) out.swap(bytes);
  return result;
}

}  // namespace ivn
