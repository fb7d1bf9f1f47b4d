// Installing the launcher's own app bundles from the zips a patch run leaves
// in Apps/: a sweep of an interrupted swap's leftovers, a state file of which
// archive each bundle came from (".ivn-patch-apps"), and per archive: keep a
// current bundle, refuse to replace a running client, unpack into a stage,
// inspect and check it, swap it in with two renames, record it.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ivn {

using AppsLog = std::function<void(const std::string&)>;
// (manifest path, sha256 of the archive), in the tree's order.
using AppArchives = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* AppsStateFile = ".ivn-patch-apps";

// "Apps/IVN.app.zip" or "Apps/IVN Client.app.zip", byte for byte.
bool macIsManagedAppArchive(const std::string& path);

// True when every entry was installed, kept or skipped; false when it stopped
// at one, with errorKey set ("launcher.patch.cancelled", ".app_in_use",
// ".corrupt", ".app_invalid" or ".write_failed").
bool macInstallAppBundles(const std::string& root, const AppArchives& archives, std::string& errorKey,
                          const AppsLog& log, const std::atomic<bool>* cancel);

// The state file's text: a line "<sha256> <name>" per bundle, counted only
// when its first blank is at index 64; a later line for a name wins.
std::map<std::string, std::string> parseAppsState(const std::string& text);
std::string appsStateText(const std::map<std::string, std::string>& hashes);

// The id of a process other than this one whose executable lies below bundle;
// 0 when none does (or the process table cannot be read).
uint32_t processRunningFrom(const std::string& bundle);

}  // namespace ivn
