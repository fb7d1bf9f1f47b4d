#include "launcher/core/stored_sign_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launcher/common/log_stamped.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/settings_writer.h"
#include "launcher/core/tweaks_ini.h"
#include "launcher/i18n/i18n.h"
#include "platform/secret_store.h"

namespace ivn {

namespace {

constexpr const char* kConfigDir = "/config";
constexpr const char* kIvnDir = "/ivn";
constexpr const char kMarkerText[] = "off\n";
constexpr const char* kSecretSchema = "ivn.launcher.refresh-token";
constexpr const char* kSecretAttribute = "data-root";
constexpr const char* kSecretLabel = "IVN launcher sign-in";

std::atomic<bool> removalFailed{false};

// One keyring entry per data root: two data roots never share a sign-in.
platform::SecretSlot tokenSlot() { return {kSecretSchema, kSecretAttribute, launcherDataRoot()}; }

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

// After the keyring took the token: a file beside it would be a second,
// older copy on disk.
void removeOldTokenFile() {
  const std::string path = refreshTokenPath();
  if (removeFile(path)) return;
  const int err = errno;
  logStamped("[launcher] could not remove the old sign-in file " + path + ": " + std::strerror(err));
}

// Moves a token found only in the file into the keyring. Runs in the queue's
// order, so a later forget or opt-out still wins; skipped when the file no
// longer holds what start-up read.
void moveTokenFileIntoKeyring(const std::string& stored, const std::string& token) {
  std::string now;
  if (!readWholeFile(refreshTokenPath(), now) || now != stored) return;
  const platform::SecretResult put = platform::SecretStore(tokenSlot(), kSecretLabel, token, kSecretWriteLimit);
  if (put.status != platform::SecretStatus::Done) return;
  logStamped(std::string("[launcher] moved the stored sign-in into the Secret Service"));
  removeOldTokenFile();
}

}  // namespace

std::string readStoredRefreshToken() {
  std::string kept;
  const platform::SecretResult found = platform::SecretLookup(tokenSlot(), kept, kSecretLookupLimit);
  if (found.status == platform::SecretStatus::Done && !trimStoredToken(kept).empty()) return kept;
  if (found.status == platform::SecretStatus::NoAnswer || found.status == platform::SecretStatus::Refused)
    logStamped("[launcher] Secret Service: " + platform::SecretResultText(found) + "; reading the sign-in file");

  std::string stored;
  readWholeFile(refreshTokenPath(), stored);
  const std::string token = trimStoredToken(stored);
  if (found.status == platform::SecretStatus::Missing && !token.empty())
    settingsWriterPost([stored, token] { moveTokenFileIntoKeyring(stored, token); });
  return stored;
}

bool storeRefreshToken(const std::string& token) {
  const platform::SecretResult put = platform::SecretStore(tokenSlot(), kSecretLabel, token, kSecretWriteLimit);
  if (put.status == platform::SecretStatus::Done) {
    removeOldTokenFile();
    return true;
  }
  if (put.status == platform::SecretStatus::NoService) return writeRefreshTokenFile(token);

  logStamped("[launcher] Secret Service did not store the sign-in (" + platform::SecretResultText(put) +
             "); keeping it in the file");
  const bool written = writeRefreshTokenFile(token);
  // An older token left in the keyring would be read before the file.
  const platform::SecretResult cleared = platform::SecretClear(tokenSlot(), kSecretWriteLimit);
  if (cleared.status != platform::SecretStatus::Done && cleared.status != platform::SecretStatus::NoService)
    logStamped("[launcher] could not remove the older sign-in from the Secret Service: " +
               platform::SecretResultText(cleared));
  return written;
}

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
  bool ok = true;
  // No keyring at all holds no token; one that did not answer may still.
  const platform::SecretResult cleared = platform::SecretClear(tokenSlot(), kSecretWriteLimit);
  if (cleared.status != platform::SecretStatus::Done && cleared.status != platform::SecretStatus::NoService) {
    logStamped("[launcher] could not remove the stored sign-in from the Secret Service: " +
               platform::SecretResultText(cleared));
    ok = false;
  }
  const std::string path = refreshTokenPath();
  if (!removeFile(path)) {
    const int err = errno;
    logStamped("[launcher] could not remove the stored sign-in " + path + ": " + std::strerror(err));
    ok = false;
  }
  if (!ok) removalFailed.store(true);
  return ok;
}

void postStoreRefreshToken(std::string token) {
  settingsWriterPost([token = std::move(token)] {
    if (!staySignedIn.load()) return;  // the player opted out after the sign-in began
    storeRefreshToken(token);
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
