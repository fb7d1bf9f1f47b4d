// Map: archive names | the state file | a running client | one archive | the run
#include "launcher/apps/bundle_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "launcher/apps/app_bundle.h"
#include "launcher/apps/bundle_ids.h"
#include "launcher/apps/bundle_seal.h"
#include "launcher/apps/remove_tree.h"
#include "launcher/apps/zip_unpack.h"
#include "launcher/common/private_folders.h"
#include "launcher/common/regular_file.h"
#include "launcher/install/patch_prune.h"
#include "launcher/install/patch_run.h"
#include "launcher/install/test_hooks.h"
#include "platform/process_info.h"

namespace ivn {
namespace fs = std::filesystem;

// --- Archive names ---
bool macIsManagedAppArchive(const std::string& path) {
  return path == "Apps/IVN.app.zip" || path == "Apps/IVN Client.app.zip";
}

// --- The state file ---
std::map<std::string, std::string> parseAppsState(const std::string& text) {
  std::map<std::string, std::string> hashes;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A blank at index 64 leaves 64 characters for the hash and puts the name at 65; the name may
    // hold blanks itself, as "IVN Client.app" does. The hash is not tested for being hex: a
    // garbled one just fails the comparison in archive() and leads to a reinstall.
    if (line.find(' ') != 64) continue;
    hashes[line.substr(65)] = line.substr(0, 64);
  }
  return hashes;
}

std::string appsStateText(const std::map<std::string, std::string>& hashes) {
  std::string text;
  for (const auto& [name, hash] : hashes) text += hash + " " + name + "\n";
  return text;
}

namespace {

// The state file is a few lines; anything larger is not ours and is rewritten.
constexpr size_t MaxStateBytes = 1 << 16;

// A missing, unreadable or oversized file gives an empty map, so no bundle counts as current and
// every listed one is installed afresh.
std::map<std::string, std::string> readAppsState(const std::string& path) {
  std::string text;
  if (readRegularFile(path, MaxStateBytes, text) != FileRead::Read) return {};
  return parseAppsState(text);
}

// Writes beside the real file and renames over it, so an interrupted write leaves the old list
// whole. The inner block closes the stream before the rename.
bool writeAppsState(const std::string& path, const std::map<std::string, std::string>& hashes) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << appsStateText(hashes);
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(part, ignored);
      return false;
    }
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

// Paths are built as root + "/" + name, so "/data//" becomes "/data"; a lone "/" is kept.
std::string strippedRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void removeAll(const std::string& path, const AppsLog& log) {
  std::string reason;
  if (!removeTree(path, &reason)) log("[macapps] could not remove " + reason);
}

// The unpacker's caps: the patcher's own free-space reserve on the Apps volume.
UnpackLimits unpackLimits(const std::string& apps) {
  UnpackLimits limits;
  limits.freeBytes = freeDiskBytes(apps);
  const std::string fake = patchTestSwitch(kPatchFreeBytes);
  if (!fake.empty()) limits.freeBytes = std::atoll(fake.c_str());
  limits.reserveBytes = kMinFreeAfterRun;
  return limits;
}

// lstat rather than stat, so a dangling link in the bundle's place counts as present and is moved
// aside.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Matches the prefixes that archive() and swapIn() give their work folders, whatever process id
// follows. The paths are collected first and removed afterwards, so the folder does not change
// under the iterator.
void sweepLeftovers(const std::string& apps, const AppsLog& log) {
  int removed = 0;
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (const fs::directory_entry& e : fs::directory_iterator(apps, error)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".stage-", 0) == 0 || name.rfind(".old-", 0) == 0) leftovers.push_back(e.path());
  }
  for (const fs::path& path : leftovers) {
    std::string reason;
    if (!removeTree(path.string(), &reason)) log("[macapps] could not remove " + reason);
    else ++removed;
  }
  if (removed > 0) log("[macapps] removed " + std::to_string(removed) + " leftover(s) of an earlier swap");
}

}  // namespace

// --- A running client ---
uint32_t processRunningFrom(const std::string& bundle) {
  // Links and a trailing "/" are resolved away first, because the match below compares plain text.
  const std::string top = macNormalisedPath(bundle);
  std::vector<uint32_t> pids;
  if (!platform::ListProcesses(pids)) return 0;
  const uint32_t self = uint32_t(::getpid());
  for (uint32_t pid : pids) {
    if (pid == 0 || pid == self) continue;
    // A replaced or deleted executable reads "<path> (deleted)" and still counts.
    const std::string exe = platform::ProcessExecutablePath(pid);
    // The character after the prefix must be "/": with top "/d/IVN.app", "/d/IVN.app/Contents/x"
    // matches and "/d/IVN.app2/x" does not.
    if (exe.size() > top.size() && exe.compare(0, top.size(), top) == 0 && exe[top.size()] == '/') return pid;
  }
  return 0;
}

// --- One archive ---
namespace {

// State shared by the archives of one run. hashes starts as the state file's content and grows
// with each install, so every write keeps the other bundle's line. errorKey and log are references
// and must outlive the run.
struct Install {
  std::string root, apps;
  std::map<std::string, std::string> hashes;
  std::string& errorKey;
  const AppsLog& log;

  // Returns false in every case so that a caller can clean up, set the key and leave in one
  // statement. An empty stage means nothing was unpacked yet.
  bool stop(const std::string& stage, const char* key) {
    if (!stage.empty()) removeAll(stage, log);
    errorKey = key;
    return false;
  }

  // True lets the run go on, also for an archive that is ignored or already current; false ends
  // it. The installed bundle stays untouched until swapIn(), which is reached only after the
  // unpacked one has passed every check.
  bool archive(const std::string& path, const std::string& sha256) {
    if (!macIsManagedAppArchive(path)) {
      log("[macapps] " + path + ": not a bundle this launcher installs - ignored");
      return true;
    }
    const std::string zip = root + "/" + path;
    // Cuts off "Apps/" (5) and ".zip" (4): "Apps/IVN.app.zip" has 16 characters, so substr(5, 7)
    // gives "IVN.app". The offsets rely on the exact names accepted above.
    const std::string name = path.substr(5, path.size() - 9);
    const std::string dest = apps + "/" + name;
    const std::string& id = name == "IVN Client.app" ? clientBundleId() : launcherBundleId();
    const std::string shortHash = sha256.substr(0, 12);
    std::error_code error;

    auto known = hashes.find(name);
    // The recorded hash only tells which archive was installed last. The folder must still exist
    // and pass its seal check, otherwise the same archive is installed again.
    if (known != hashes.end() && known->second == sha256 && fs::is_directory(dest, error)) {
      std::string reason;
      if (macCheckAppBundle(dest, id, &reason)) {
        log("[macapps] " + name + " is current (" + shortHash + ")");
        return true;
      }
      log("[macapps] " + name + " fails its check (" + reason + "): reinstalling it");
    }
    // Tested before unpacking, so a running client costs no disk work. Its recorded hash stays as
    // it was, and a later run tries again. The launcher's bundle is not tested this way.
    if (name == "IVN Client.app") {
      if (uint32_t pid = processRunningFrom(dest)) {
        log("[macapps] " + name + " is running (pid " + std::to_string(pid) +
            "): not replaced; the next Play finishes the update");
        return stop("", "launcher.patch.app_in_use");
      }
    }

    // The stage lies inside Apps because rename() cannot move a folder across file systems. An old
    // stage of the same name has to go first, or holdsExactly() would count its contents.
    const std::string stage = apps + "/.stage-" + std::to_string(::getpid());
    removeAll(stage, log);
    fs::create_directories(stage, error);
    std::string reason;
    UnpackResult unpacked = unpackZip(zip, stage, reason, unpackLimits(apps));
    // Corrupt and Invalid end in different error keys: the first is reported here, the second
    // becomes the refusal below.
    if (unpacked == UnpackResult::Corrupt) {
      log("[macapps] " + path + ": cannot extract (" + reason + ")");
      return stop(stage, "launcher.patch.corrupt");
    }
    const std::string fresh = stage + "/" + name;
    std::string refusal = unpacked == UnpackResult::Invalid ? reason : "";
    if (refusal.empty() && !holdsExactly(stage, name)) refusal = "the archive does not hold exactly " + name;
    // The result can be dropped: on failure the check writes a non-empty reason into refusal, on
    // success it leaves it empty.
    if (refusal.empty()) macCheckAppBundle(fresh, id, &refusal);
    if (!refusal.empty()) {
      log("[macapps] " + path + " REFUSED: " + refusal);
      return stop(stage, "launcher.patch.app_invalid");
    }
    return swapIn(stage, fresh, dest, name, sha256);
  }

  // Exactly one entry, the bundle, a folder and not a link.
  static bool holdsExactly(const std::string& stage, const std::string& name) {
    std::error_code error;
    int count = 0;
    // Hidden entries count too, so an archive that also carries a "__MACOSX" folder gives 2 and is
    // refused.
    for (const fs::directory_entry& e : fs::directory_iterator(stage, error)) {
      (void)e;
      ++count;
    }
    struct stat st {};
    return !error && count == 1 && ::lstat((stage + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool swapIn(const std::string& stage, const std::string& fresh, const std::string& dest, const std::string& name,
              const std::string& sha256) {
    const std::string aside = apps + "/.old-" + name + "-" + std::to_string(::getpid());
    const bool previous = exists(dest);
    // rename() does not replace a folder that has contents, so the old bundle must step aside
    // first. Between the two renames dest does not exist.
    if (previous && std::rename(dest.c_str(), aside.c_str()) != 0) {
      log("[macapps] cannot move " + dest + " aside: " + std::strerror(errno));
      return stop(stage, "launcher.patch.write_failed");
    }
    if (std::rename(fresh.c_str(), dest.c_str()) != 0) {
      // Saved before the rename back, which may overwrite errno.
      const std::string why = std::strerror(errno);
      if (previous) std::rename(aside.c_str(), dest.c_str());
      log("[macapps] cannot move the new " + name + " into place: " + why + " (the previous one is back)");
      return stop(stage, "launcher.patch.write_failed");
    }
    removeAll(stage, log);
    // Recorded only once the bundle is in place: a run that dies earlier leaves the old hash, and
    // the next one installs again. A failed write is logged without failing the install.
    hashes[name] = sha256;
    if (!writeAppsState(root + "/" + AppsStateFile, hashes))
      log("[macapps] could not write " + root + "/" + AppsStateFile + " (the next run checks the bundle again)");
    std::string failed;
    // A failure here is not an error, since the ".old-" prefix lets the next run's sweep pick the
    // folder up.
    if (previous && !removeTree(aside, &failed))
      log("[macapps] the previous " + name + " stays at " + aside + " until the next run: " + failed);
    log("[macapps] " + name + " v" + macInfoPlistString(dest, "CFBundleShortVersionString") + " installed (" +
        sha256.substr(0, 12) + ", signature verified)" + (previous ? ", the previous one removed" : ""));
    return true;
  }
};

}  // namespace

// --- The run ---
bool macInstallAppBundles(const std::string& rootIn, const AppArchives& archives, std::string& errorKey,
                          const AppsLog& log, const std::atomic<bool>* cancel) {
  const std::string root = strippedRoot(rootIn);
  const std::string apps = macAppsDir(root);
  makePrivateFolders(apps);
  // Has to run before the first archive, because it would also delete a stage in use.
  sweepLeftovers(apps, log);
  Install install{root, apps, readAppsState(root + "/" + AppsStateFile), errorKey, log};
  for (const auto& [path, sha256] : archives) {
    // Cancelling is looked at between archives only, so it never interrupts a swap. Bundles
    // installed before it stay installed and recorded.
    if (cancel && cancel->load()) {
      errorKey = "launcher.patch.cancelled";
      return false;
    }
    if (!install.archive(path, sha256)) return false;
  }
  return true;
}

}  // namespace ivn
