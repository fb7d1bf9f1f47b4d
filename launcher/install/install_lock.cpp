/*
 * Keeps an exclusive flock alive through one owned descriptor. Acquiring gives up a lock already
 * held before trying for the new one, so after a failure the object holds nothing.
 */
#include "launcher/install/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "launcher/install/install_state.h"

namespace ivn {

InstallLock& InstallLock::operator=(InstallLock&& other) noexcept {
  if (this == &other) return *this;
  release();
  fd_ = other.fd_;
  other.fd_ = -1;
  return *this;
}

bool InstallLock::acquire(const std::string& installDir) {
  release();
  const std::string path = installDir + "/" + kPatchLockFile;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstallLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  // The reset makes a second release, such as the destructor's, do nothing.
  fd_ = -1;
}

}  // namespace ivn
