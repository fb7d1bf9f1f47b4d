// PatcherRun: brings one install folder up to date with the signed manifest
// of a patch origin, under the install's lock, on the caller's thread. It
// plans, checks the download choice and the free space, optionally removes
// old files first, downloads and installs the changed objects with eight
// workers, removes what the release no longer ships, records the install
// state and reports "done". Every outcome goes through PatchStatus.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "launcher/install/install_root.h"
#include "launcher/install/install_selection.h"
#include "launcher/install/patch_status.h"

namespace ivn {

// Less than this must never remain free once the run has written its files.
inline constexpr int64_t kMinFreeAfterRun = 0x40000000;

// True only when the run reached "done"; otherwise the last report carried
// "error" and the key. progress must be callable; cancel and choice may be null.
bool PatcherRun(const std::string& originBase, const std::string& installDir, const std::string& publicKeyPem,
                bool repair, const PatchProgress& progress, const std::atomic<bool>* cancel,
                const PatchChoice* choice);

// Creates every missing folder of path (mode 0755); errors are ignored.
void makeDirs(const std::string& path);

// Removes the listed install-relative paths through root, logging those that
// stay and, when anything happened, one summary line with label.
void removeListed(const InstallRoot& root, const std::vector<std::string>& paths, const std::string& label);

}  // namespace ivn
