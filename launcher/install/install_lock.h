// The run lock: an exclusive, non-blocking flock on ".ivn-patch-lock" that
// keeps two patch runs, in this process or another, off one install. The
// lock lasts while the descriptor stays open; the file is never written to
// and never deleted.
#pragma once
#include <string>

namespace ivn {

class InstallLock {
 public:
  InstallLock() = default;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  InstallLock(InstallLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstallLock& operator=(InstallLock&& other) noexcept;
  ~InstallLock() { release(); }

  // Opens (creating with mode 0600, never through a symbolic link, closed on
  // exec) and locks installDir + "/.ivn-patch-lock". False when the file
  // cannot be opened or another holder has the lock.
  bool acquire(const std::string& installDir);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace ivn
