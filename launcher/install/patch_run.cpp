// The patch run, step by step:
//   --- Before any change ---  lock, set-aside copies, plan, choice, free space
//   --- Changes ---            marker, early removal, download phase
//   --- After the objects ---  prune, files no longer kept, empty tier folders, state files
#include "launcher/install/patch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>

#include "launcher/common/log_stamped.h"
#include "launcher/install/app_bundle_steps.h"
#include "launcher/install/aside_list.h"
#include "launcher/install/download_phase.h"
#include "launcher/install/folder_list.h"
#include "launcher/install/incomplete_marker.h"
#include "launcher/install/install_lock.h"
#include "launcher/install/install_state.h"
#include "launcher/install/patch_check.h"
#include "launcher/install/patch_plan.h"
#include "launcher/install/patch_prune.h"
#include "launcher/install/test_hooks.h"

namespace ivn {
namespace {

bool allowLinkedDirs() {
  static const bool allow = patchTestSwitch(kPatchAllowLinkedDirs) == "1";
  return allow;
}

// Removes one path; false when it is still there. Nothing is removed through
// a folder link that leads out of the install.
bool removeOne(const InstallRoot& root, const std::string& path) {
  bool outside = false;
  if (removeWithin(root, path, allowLinkedDirs(), &outside)) return true;
  if (outside) logStamped("[patcher] not removing " + path + ": its folder leads outside the install");
  return false;
}

void removeEmptyTierFolders(const InstallRoot& root, const std::string& installDir) {
  std::vector<std::string> names;
  listSubdirs(installDir + "/Bin/tex", names);
  for (const std::string& name : names) {
    InstallParent parent;
    if (root.openParent("Bin/tex/" + name, false, false, parent) != InstallRoot::Walk::Ok) continue;
    ::unlinkat(parent.fd, parent.leaf.c_str(), AT_REMOVEDIR);  // a folder that is not empty stays
  }
}

}  // namespace

void makeDirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    // For /a/b/c this makes /a at i = 2 and /a/b at i = 4, and the last mkdir makes the whole
    // path. The order matters, as mkdir needs the parent to exist.
    if (path[i] == '/' && i > 1) ::mkdir(path.substr(0, i).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0755);
}

void removeListed(const InstallRoot& root, const std::vector<std::string>& paths, const std::string& label) {
  int removed = 0, left = 0;
  for (const std::string& path : paths) {
    // Absent paths are neither logged nor counted. PatcherRun relies on this when it passes
    // notKept a second time after an early removal.
    if (!existsWithin(root, path)) continue;
    if (removeOne(root, path)) {
      ++removed;
      continue;
    }
    logStamped("[patcher] could not remove " + path);
    ++left;
  }
  if (removed != 0 || left != 0)
    logStamped("[patcher] " + label + ": " + std::to_string(removed) + " removed, " + std::to_string(left) +
               " still on disk");
}

// The order of steps carries the guarantees: the early removal waits until the plan, the choice
// and the space check have passed, and the marker goes only after the state files are written.
bool PatcherRun(const std::string& originBase, const std::string& installDir, const std::string& publicKeyPem,
                bool repair, const PatchProgress& progress, const std::atomic<bool>* cancel,
                const PatchChoice* choice) {
  PatchStatus status;
  InstallLock lock;
  const auto fail = [&](const char* key) {
    setPatchError(status, progress, key);
    lock.release();
    return false;
  };

  // --- Before any change ---
  makeDirs(installDir);
  // Taken before the aside copies are cleaned and the disk is examined, so that another run
  // holding the lock cannot change files under this one's plan.
  if (!lock.acquire(installDir)) return fail(kPatchWriteFailed);
  cleanAsideList(installDir);

  ivninstall::Manifest manifest;
  std::vector<ivninstall::TreeEntry> downloads;
  installsel::Selection selection;
  int notAccepted = 1;
  // planPatch has already reported its own error key, so the result is passed on without a second
  // report.
  if (!planPatch(originBase, installDir, publicKeyPem, repair, status, manifest, downloads, progress, cancel,
                 &notAccepted, nullptr, choice, selection))
    return false;
  // The plan fills in a default tier when none is stored, and this stops the run from installing
  // it unasked. A choice that names a tier the release lacks goes on with that default.
  if (status.tierNotChosen && (choice == nullptr || choice->tier.empty())) return fail(kPatchChooseDownload);

  std::string resolvedDir;
  if (char buf[PATH_MAX]; ::realpath(installDir.c_str(), buf) != nullptr) {
    resolvedDir = buf;
  } else {
    logStamped("[patcher] cannot resolve the install directory " + installDir + " - writes are checked lexically only");
  }
  InstallRoot root;
  root.open(resolvedDir.empty() ? installDir : resolvedDir);

  const bool removeOldFirst = choice != nullptr && choice->removeOldFirst;
  // An unknown size (-1) or a run that writes nothing skips the check, so a full disk does not
  // block a run that only removes files.
  if (status.freeBytes >= 0 && status.bytesToWrite >= 1) {
    const int64_t credit =
        removeOldFirst ? (selection.earlyFreedBytes >= 0 ? selection.earlyFreedBytes : selection.freedBytes) : 0;
    // kMinFreeAfterRun is 1073741824. With 3000000000 free and 2500000000 to write, 500000000
    // would remain and the run is refused; a credit of 1000000000 leaves 1500000000 and it passes.
    if (status.freeBytes + credit - status.bytesToWrite < kMinFreeAfterRun) {
      logStamped("[patcher] not enough space: this run writes " + std::to_string(status.bytesToWrite) + " B, " +
                 std::to_string(status.freeBytes) + " B free" +
                 (removeOldFirst ? " even with the old files removed first" : ""));
      return fail(kPatchNoSpace);
    }
  }

  // --- Changes ---
  IncompleteMarker marker(installDir);
  if (removeOldFirst) {
    // Has to be in place before the first removal: if the run stops after that, the install lacks
    // files and the marker is what records it.
    if (!marker.ensure()) return fail(kPatchWriteFailed);
    std::vector<std::string> early;
    // Of the files being replaced, only packs go early; other old copies stay for now. notKept and
    // stale have no replacement coming, so they are added whole.
    for (const std::string& p : selection.replaced) {
      if (patchprune::IsEarlyDeletable(p)) early.push_back(p);
    }
    early.insert(early.end(), selection.notKept.begin(), selection.notKept.end());
    early.insert(early.end(), selection.stale.begin(), selection.stale.end());
    removeListed(root, early, "old files removed before the download");
  }

  status.state = kPatchDownloading;
  progress(status);
  {
    DownloadPhase phase(originBase, installDir, downloads, cancel, root, marker, status, progress);
    phase.resolvedDir = resolvedDir;
    runDownloadPhase(phase);
    // Tested before phase.failed, so a cancelled run reports the cancel even if a worker also
    // recorded an error.
    if (cancel != nullptr && cancel->load()) return fail(kPatchCancelled);
    if (phase.failed) {
      std::string key;
      {
        std::lock_guard<std::mutex> guard(phase.failureLock);
        key = phase.firstError;
      }
      setPatchError(status, progress, key.c_str());
      return false;
    }
  }

  // --- After the objects ---
  if (notAccepted) {
    logStamped("[patcher] prune skipped: manifest " + status.offeredVersion + " was not accepted");
  } else {
    std::set<std::string> keep;
    for (const ivninstall::TreeEntry& e : manifest.tree) keep.insert(e.path);
    int removed = 0, left = 0;
    // Scanned anew rather than taken from selection.stale, so files already removed early do not
    // show up as failures.
    for (const std::string& path : pruneScan(installDir, keep)) {
      if (removeOne(root, path)) {
        ++removed;
        continue;
      }
      logStamped("[patcher] could not remove dropped file " + path);
      ++left;
    }
    if (removed != 0 || left != 0)
      logStamped("[patcher] dropped files (old paks, old loose catalogs): " + std::to_string(removed) + " removed, " +
                 std::to_string(left) + " still on disk");
  }
  removeListed(root, selection.notKept, "files this install no longer keeps");
  removeEmptyTierFolders(root, installDir);

  HashCache oldCache;
  readHashCache(oldCache, installDir);
  saveState(installDir, manifest, oldCache, selection);

  const AppBundleSteps bundles = appBundleSteps();
  std::vector<std::pair<std::string, std::string>> archives;
  // Both bundle steps are optional function pointers; a null one skips its part, and without
  // isManagedAppArchive the installer gets an empty list.
  if (bundles.isManagedAppArchive != nullptr) {
    for (const ivninstall::TreeEntry& e : manifest.tree) {
      if (bundles.isManagedAppArchive(e.path)) archives.emplace_back(e.path, e.sha256);
    }
  }
  status.state = kPatchInstalling;
  status.currentFile.clear();
  progress(status);
  if (bundles.installAppBundles != nullptr) {
    std::string key;
    const auto log = [](const std::string& line) { logStamped(line); };
    if (!bundles.installAppBundles(installDir, archives, key, log, cancel))
      return fail(key.empty() ? kPatchWriteFailed : key.c_str());
  }

  InstallOptions options;
  // An install without tiers stores an empty tier, so a later release that brings tiers asks for a
  // choice.
  options.tier = selection.hasTiers ? selection.tier : std::string();
  options.voiceLangs = selection.voiceLangs;
  if (!writeInstallFile(installDir + "/" + kInstallOptionsFile, formatInstallOptions(options)))
    return fail(kPatchWriteFailed);
  // Written once the bundles and options are in place, because the next run's rollback check reads
  // this file as the installed release.
  if (!writeInstallFile(installDir + "/" + kPatchVersionFile,
                        formatVersionFile(InstalledVersion{manifest.clientVersion, manifest.buildId})))
    return fail(kPatchWriteFailed);
  // Goes last, so that a marker set earlier in the run outlives a failure in any of the steps
  // above.
  if (!removeIncompleteMarker(installDir)) return fail(kPatchWriteFailed);

  status.state = kPatchDone;
  status.currentFile.clear();
  progress(status);
  lock.release();
  return true;
}

}  // namespace ivn
