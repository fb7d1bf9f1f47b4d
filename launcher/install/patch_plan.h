// The update plan every patch run and check starts with: fetch and prove the
// signed manifest, refuse an older release outside Repair, settle the
// content tier and voice languages this install keeps, examine every file of
// the tree on disk and work out what the run must download and remove, with
// the sizes the Downloads panel shows. It changes nothing on disk except
// restoring missing execute bits on current files.
#pragma once
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "launcher/install/install_selection.h"
#include "launcher/install/install_state.h"
#include "launcher/install/manifest.h"
#include "launcher/install/patch_status.h"

namespace ivn {

inline constexpr unsigned kManifestTimeoutMs = 20000;

// downloads, freshCache and the selection's lists are appended to. cancel,
// freshCache and choice may be null; progress must be callable. False after
// the error setter has reported the status key. *notAccepted stays 1 until
// the manifest has passed the rollback check.
bool planPatch(const std::string& origin, const std::string& installDir, const std::string& publicKeyPem, bool repair,
               PatchStatus& status, ivninstall::Manifest& manifest, std::vector<ivninstall::TreeEntry>& downloads,
               const PatchProgress& progress, const std::atomic<bool>* cancel, int* notAccepted,
               std::map<std::string, patchcache::Entry>* freshCache, const PatchChoice* choice,
               installsel::Selection& selection);

bool isRefusedRollback(const InstalledVersion& installed, const InstalledVersion& offered, bool repair);

// Adds the execute bits (owner, group, others) when the owner's is missing;
// the result of stat or chmod.
int makeExecutable(const std::string& path);

}  // namespace ivn
