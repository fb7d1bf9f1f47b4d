// Keeping the hash cache in step with the disk. PatcherCheck runs the plan
// as a patch run would (no repair, no choice), installs nothing, takes no
// lock, and merges the hashes the plan computed into the cache. saveState,
// the last bookkeeping step of a run, rebuilds the cache from the new tree
// and the files now on disk without hashing anything.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/install/install_selection.h"
#include "launcher/install/install_state.h"
#include "launcher/install/manifest.h"
#include "launcher/install/patch_status.h"

namespace ivn {

// True when the plan succeeded; status receives the final record in every case.
bool PatcherCheck(const std::string& originBase, const std::string& installDir, const std::string& publicKeyPem,
                  PatchStatus& status, const std::atomic<bool>* cancel, const PatchProgress& progress);

void saveState(const std::string& installDir, const ivninstall::Manifest& manifest,
               const std::map<std::string, patchcache::Entry>& oldCache, const installsel::Selection& selection);

// For every (path, sha256) of the tree that is on disk: the manifest's hash
// with the current size and time when the file is wanted, else its old entry.
std::map<std::string, patchcache::Entry> rebuildHashCache(
    const std::vector<std::pair<std::string, std::string>>& pairs,
    const std::map<std::string, patchcache::Entry>& oldCache, const std::function<bool(const std::string&)>& wanted,
    const std::function<patchcache::OnDisk(const std::string&)>& stat);

}  // namespace ivn
