/*
 * Records file hashes so that later plans need not compute them again. The check path runs
 * planPatch, lays the hashes it computed over the stored cache and replaces the cache file by a
 * rename, then hands the final status to the caller. The path after a run takes hashes from the
 * manifest instead and pairs them with the size and time now on disk, keeping old entries for
 * files the selection leaves out. Both write the same line format through writeCacheLines.
 */
#include "launcher/install/patch_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "launcher/common/log_stamped.h"
#include "launcher/install/patch_plan.h"

namespace ivn {
namespace {

// The print stands before "&& ok" so that it runs for every entry; the other way round, one failed
// line would stop all later ones. A single failure still makes the result false.
bool writeCacheLines(FILE* f, const std::map<std::string, patchcache::Entry>& cache) {
  bool ok = true;
  for (const auto& [path, e] : cache) {
    ok = std::fprintf(f, "%s %lld %lld %s\n", e.sha256.c_str(), (long long)e.size, (long long)e.mtime,
                      path.c_str()) > 0 &&
         ok;
  }
  return ok;
}

}  // namespace

bool PatcherCheck(const std::string& originBase, const std::string& installDir, const std::string& publicKeyPem,
                  PatchStatus& status, const std::atomic<bool>* cancel, const PatchProgress& progress) {
  PatchStatus pass;
  ivninstall::Manifest manifest;
  std::vector<ivninstall::TreeEntry> downloads;
  std::map<std::string, patchcache::Entry> fresh;
  installsel::Selection selection;
  // An empty std::function throws when called, so a missing callback is replaced by one that does
  // nothing.
  const PatchProgress report = progress ? progress : PatchProgress([](const PatchStatus&) {});
  int notAccepted = 1;
  const bool ok = planPatch(originBase, installDir, publicKeyPem, false, pass, manifest, downloads, report, cancel,
                            &notAccepted, &fresh, nullptr, selection);

  // A failed or cancelled check, or one that hashed nothing new, leaves the cache file as it was.
  if (ok && !fresh.empty() && (cancel == nullptr || !cancel->load())) {
    HashCache merged;
    readHashCache(merged, installDir);
    // Fresh entries win over stored ones and the rest stay: 100 stored and 3 fresh, 2 of them for
    // known paths, make 101.
    for (const auto& [path, e] : fresh) merged[path] = e;
    const std::string path = installDir + "/" + kPatchStateFile;
    const std::string part = path + ".part";
    ::unlink(part.c_str());
    // Failing to save costs only time at the next check; ok and the reported status do not depend
    // on it.
    bool saved = false;
    if (FILE* f = std::fopen(part.c_str(), "wb")) {
      const bool wrote = writeCacheLines(f, merged);
      // fclose comes first so that the file is closed even after a failed write, and because
      // buffered data may fail only then. The rename happens only when both succeeded.
      saved = std::fclose(f) == 0 && wrote && std::rename(part.c_str(), path.c_str()) == 0;
    }
    if (saved) {
      logStamped("[patcher] check-only: recorded " + std::to_string(fresh.size()) + " hashed file(s) in the cache");
    } else {
      ::unlink(part.c_str());
      logStamped(std::string("[patcher] could not save the check's file hashes (the next check hashes them again)"));
    }
  }
  // On failure the state left by planPatch stays, together with its errorKey.
  if (ok) pass.state = kPatchChecked;
  logStamped("[patcher] check-only: " + std::string(ok ? "ok" : "failed") + " files=" +
             std::to_string(pass.filesToFetch) + " bytes=" + std::to_string(pass.bytesToFetch) +
             (ok ? std::string() : " error=" + pass.errorKey));
  status = pass;
  return ok;
}

// Starts from an empty map, so paths that left the tree or are gone from disk drop out. No content
// is read: a wanted file is assumed to match the manifest already, which holds only once a run has
// put it in place.
std::map<std::string, patchcache::Entry> rebuildHashCache(
    const std::vector<std::pair<std::string, std::string>>& pairs,
    const std::map<std::string, patchcache::Entry>& oldCache, const std::function<bool(const std::string&)>& wanted,
    const std::function<patchcache::OnDisk(const std::string&)>& stat) {
  std::map<std::string, patchcache::Entry> out;
  for (const auto& [path, sha] : pairs) {
    const patchcache::OnDisk s = stat(path);
    if (!s.exists) continue;
    if (wanted(path)) {
      out[path] = patchcache::Entry{sha, s.size, s.mtime};
      continue;
    }
    auto old = oldCache.find(path);
    // The old size and time are kept instead of the current ones. If the file has changed since it
    // was hashed, they no longer match and the old hash does not vouch for it.
    if (old != oldCache.end()) out[path] = old->second;
  }
  return out;
}

void saveState(const std::string& installDir, const ivninstall::Manifest& manifest,
               const std::map<std::string, patchcache::Entry>& oldCache, const installsel::Selection& selection) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The pointers refer to elements of manifest.tree, which must stay unchanged while wanted is in
  // use.
  std::map<std::string, const ivninstall::TreeEntry*> byPath;
  pairs.reserve(manifest.tree.size());
  for (const ivninstall::TreeEntry& e : manifest.tree) {
    pairs.emplace_back(e.path, e.sha256);
    byPath[e.path] = &e;
  }
  const auto wanted = [&](const std::string& path) {
    auto it = byPath.find(path);
    return it != byPath.end() && isWantedBySelection(path, it->second->component, selection);
  };
  const auto onDisk = [&](const std::string& path) {
    struct stat st;
    // Any stat failure, not just a missing file, counts as absent, so the entry is dropped.
    if (::stat((installDir + "/" + path).c_str(), &st) != 0) return patchcache::OnDisk{};
    return patchcache::OnDisk{true, int64_t(st.st_size), int64_t(st.st_mtime)};
  };
  const std::map<std::string, patchcache::Entry> fresh = rebuildHashCache(pairs, oldCache, wanted, onDisk);
  FILE* f = std::fopen((installDir + "/" + kPatchStateFile).c_str(), "wb");
  if (f == nullptr) return;
  writeCacheLines(f, fresh);
  std::fclose(f);
}

}  // namespace ivn
