#include "launcher/core/stored_sign_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launcher/common/log_stamped.h"
#include "launcher/core/i18n_service.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/settings_writer.h"

namespace ivn {

namespace {

constexpr const char* kConfigDir = "/config";
constexpr const char* kIvnDir = "/ivn";
constexpr const char kMarkerText[] = "off\n";

std::atomic<bool> removalFailed{false};

std::string ivnFolder() { return launcherDataRoot() + kConfigDir + kIvnDir; }

// Creates data root + "/config" and its "/ivn" folder owner-only; existing
// folders keep their mode, except that our own "/ivn" folder, which holds
// the token, is narrowed to the owner. False when "/ivn" is not a plain
// folder after that.
bool makeOwnerOnlyFolders() {
  const std::string config = launcherDataRoot() + kConfigDir;
  ::mkdir(config.c_str(), 0700);
  const std::string ivn = config + kIvnDir;
  ::mkdir(ivn.c_str(), 0700);
  struct stat st {};
  if (::lstat(ivn.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(ivn.c_str(), st.st_mode & 0700);
  return true;
}

bool writeAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, bytes, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    n -= size_t(put);
  }
  return true;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace

bool setStaySignedInMarker(bool on) {
  const std::string marker = noRememberMarkerPath();
  if (on) return removeFile(marker);
  makeOwnerOnlyFolders();
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, kMarkerText, sizeof kMarkerText - 1);
  return ::close(fd) == 0 && ok;
}

bool writeRefreshTokenFile(const std::string& token) {
  if (!makeOwnerOnlyFolders()) {
    logStamped(std::string("[launcher] not storing the sign-in: ") + ivnFolder() + " is not a plain folder");
    return false;
  }
  const std::string target = refreshTokenPath();
  const std::string part = target + ".tmp";
  ::unlink(part.c_str());  // a leftover of an interrupted write
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    logStamped(std::string("[launcher] could not store the sign-in: ") + std::strerror(errno));
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, token.data(), token.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(part.c_str(), target.c_str()) == 0) return true;
  const int err = errno;
  ::unlink(part.c_str());
  logStamped(std::string("[launcher] could not store the sign-in: ") + std::strerror(err));
  return false;
}

bool clearStoredRefreshToken() {
  const std::string path = refreshTokenPath();
  if (removeFile(path)) return true;
  logStamped("[launcher] could not remove the stored sign-in " + path + ": " + std::strerror(errno));
  removalFailed.store(true);
  return false;
}

void postStoreRefreshToken(std::string token) {
  settingsWriterPost([token = std::move(token)] {
    if (!staySignedIn.load()) return;  // the player opted out after the sign-in began
    writeRefreshTokenFile(token);
  });
}

void postRememberMarker(bool on) {
  settingsWriterPost([on] {
    if (on) {
      setStaySignedInMarker(true);
      return;
    }
    setStaySignedInMarker(false);
    clearStoredRefreshToken();
  });
}

void postForgetStoredSignIn() {
  settingsWriterPost([] {
    clearStoredRefreshToken();
    setStaySignedInMarker(false);
  });
}

void postClearStoredRefreshToken() {
  settingsWriterPost([] { clearStoredRefreshToken(); });
}

bool takeSignInFileFailure() { return removalFailed.exchange(false); }

void showSignInFileFailure() {
  if (!takeSignInFileFailure()) return;
  uiSetStatus(i18n::Tr("launcher.error.forget_failed").c_str(), true);
}

}  // namespace ivn
