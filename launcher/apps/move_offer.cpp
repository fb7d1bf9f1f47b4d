// Map: translocation | the answer | moving | opening | the offer | display scale
#include "launcher/apps/move_offer.h"

#include <spawn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "engine/base/env.h"
#include "launcher/apps/app_bundle.h"
#include "launcher/apps/bundle_ids.h"
#include "launcher/apps/bundle_seal.h"
#include "launcher/common/private_folders.h"
#include "platform/message_box.h"
#include "platform/screens.h"

namespace ivn {
namespace fs = std::filesystem;

namespace {

// A test variable's value; always unset in a build without test hooks.
const char* testVariable(const char* name) {
#ifdef IVN_TEST_HOOKS
  const char* value = OV::EnvGet(name);
  // A variable set to an empty text counts as unset.
  return value && *value ? value : nullptr;
#else
  (void)name;
  return nullptr;
#endif
}

// Keeps a lone "/". The offer takes the bundle's name from behind the last slash, which would be
// empty for "/x/IVN.app/".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string applicationsDir() {
  const char* home = OV::EnvGet("HOME");
  // Without HOME the fallback is plain "/Applications".
  return macEnvOr("IVN_MAC_APPLICATIONS_DIR", std::string(home ? home : "") + "/Applications");
}

}  // namespace

// --- Translocation ---
bool macTranslocatedOriginalPath(std::string* realPath) {
  // Only this branch fills realPath. A launcher recognised by its bundle path returns true with
  // realPath untouched, and macOfferMoveToApplications turns an empty path down.
  if (const char* forced = testVariable("IVN_MAC_TEST_TRANSLOCATED")) {
    if (realPath) *realPath = forced;
    return true;
  }
  const std::string& bundle = appsLayout().bundlePath;
  return !bundle.empty() && bundle.find("/AppTranslocation/") != std::string::npos;
}

namespace {

// --- The answer ---
enum class Answer { Accepted, Declined, NotShown };

Answer askPlayer(const std::string& title, const std::string& message, const std::string& accept,
                 const std::string& refuse) {
  if (const char* forced = testVariable("IVN_MAC_TEST_MOVE_ANSWER"))
    return std::strcmp(forced, "yes") == 0 ? Answer::Accepted : Answer::Declined;
  const char* buttons[] = {accept.c_str(), refuse.c_str()};
  const int pressed = platform::ShowMessageBox(title.c_str(), message.c_str(), platform::MESSAGE_BOX_INFO, buttons, 2);
  // A negative result is kept apart from a refusal, because a refusal writes the marker that ends
  // all later offers.
  if (pressed < 0) return Answer::NotShown;
  return pressed == 0 ? Answer::Accepted : Answer::Declined;
}

// --- Moving ---
bool copyAcross(const std::string& from, const std::string& to, std::string& reason) {
  // Links inside the bundle are copied as links; followed, they would become second copies of what
  // they point to.
  std::error_code error;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    reason = error.message();
    return false;
  }
  return true;
}

bool moveBundle(const std::string& from, const std::string& to, const AppsLog& log) {
  std::error_code ignored;
  // A failure here is not reported on its own: the rename below then fails too and logs its
  // reason.
  fs::create_directories(fs::path(to).parent_path(), ignored);
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  // EXDEV means that source and target are on different volumes, where rename cannot work; only
  // then is the bundle copied and the original deleted.
  if (errno != EXDEV) {
    log("[macapps] could not move " + from + " to " + to + ": " + std::strerror(errno));
    return false;
  }
  std::string reason;
  // The copy is checked where it landed, before the original is deleted. Whichever of the two
  // steps fails leaves its text in reason.
  if (!copyAcross(from, to, reason) || !macCheckAppBundle(to, launcherBundleId(), &reason)) {
    // A partial copy left here would be found by the next offer, which would then propose opening
    // it instead of moving.
    fs::remove_all(to, ignored);
    log("[macapps] could not move " + from + " to " + to + ": " + reason);
    return false;
  }
  // The move counts as done even when the original cannot be deleted, since the checked copy is in
  // place.
  fs::remove_all(from, ignored);
  return true;
}

// --- Opening ---
bool startBundle(const std::string& bundle, std::string& reason) {
  const std::string exe = macBundleExecutable(bundle);
  if (exe.empty()) {
    reason = "no executable in its Info.plist";
    return false;
  }
  // Checked right before the start, which also covers a bundle that was already in the
  // Applications folder and never went through moveBundle.
  if (!macCheckAppBundle(bundle, launcherBundleId(), &reason)) return false;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The new launcher gets a session of its own, so it does not hang on that of this process, which
  // is about to quit.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  std::vector<std::string> env = OV::EnvEntries();
  std::vector<char*> envp = OV::ExecPointers(env);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, exe.c_str(), nullptr, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number and does not report it through errno.
  if (failed != 0) reason = exe + ": " + std::strerror(failed);
  return failed == 0;
}

}  // namespace

// --- The offer ---
bool macOfferMoveToApplications(const std::string& realPathIn, const std::vector<std::string>& texts,
                                const AppsLog& log) {
  const std::string& dataRoot = appsLayout().dataRoot;
  if (realPathIn.empty() || dataRoot.empty() || texts.size() < 6) return false;
  const std::string realPath = withoutTrailingSlashes(realPathIn);
  const std::string marker = dataRoot + "/config/ivn/launcher_no_move";
  struct stat st {};
  // The marker's presence alone decides; its content is never read.
  if (::stat(marker.c_str(), &st) == 0) {
    log("[macapps] translocated; moving to Applications was declined before");
    return false;
  }
  std::string name = realPath.substr(realPath.rfind('/') + 1);
  // At least one character must stand before ".app": "My.app" is kept, while ".app" or "launcher"
  // becomes "IVN.app".
  if (name.size() < 5 || name.compare(name.size() - 4, 4, ".app") != 0) name = "IVN.app";
  const std::string target = applicationsDir() + "/" + name;
  // lstat also counts a dangling link as present, so nothing is moved over it.
  const bool exists = ::lstat(target.c_str(), &st) == 0;

  const std::string& message = exists ? texts[2] : texts[1];
  const std::string& accept = exists ? texts[4] : texts[3];
  log("[macapps] the offer: \"" + texts[0] + "\" / \"" + message + "\" [" + accept + "] [" + texts[5] + "]");
  const Answer answer = askPlayer(texts[0], message, accept, texts[5]);
  if (answer == Answer::NotShown) {
    log("[macapps] translocated; the offer could not be shown (asked again next time)");
    return false;
  }
  if (answer == Answer::Declined) {
    makePrivateFolders(dataRoot + "/config/ivn");
    std::ofstream(marker, std::ios::binary | std::ios::trunc) << "declined\n";
    log("[macapps] translocated; moving to Applications declined (not asked again: " + marker + ")");
    return false;
  }
  if (!exists) {
    std::string reason;
    // Checked before the move, so that a bundle that fails stays where it is.
    if (!macCheckAppBundle(realPath, launcherBundleId(), &reason)) {
      log("[macapps] not moving " + realPath + ": " + reason);
      return false;
    }
    if (!moveBundle(realPath, target, log)) return false;
    log("[macapps] moved " + realPath + " -> " + target);
  }
  // Stands after the move: with this variable the bundle is still moved, and only the start is
  // left out.
  if (OV::EnvGet("IVN_LAUNCHER_NO_BROWSER")) {
    log("[macapps] (IVN_LAUNCHER_NO_BROWSER) would open " + target);
    return true;
  }
  std::string reason;
  if (!startBundle(target, reason)) {
    log("[macapps] could not open " + target + ": " + reason);
    return false;
  }
  log("[macapps] started " + target + "; this translocated copy quits");
  return true;
}

// --- Display scale ---
float displayScaleWithin(float ratio) { return ratio >= 1.0f && ratio <= 4.0f ? ratio : 1.0f; }

// A ratio outside the range becomes 1 and is not clamped to the nearest end: 2 stays 2, 5 gives 1,
// and so does NaN, which fails both comparisons.
float macDisplayScale() { return displayScaleWithin(platform::MainScreenBackingScale()); }

}  // namespace ivn
