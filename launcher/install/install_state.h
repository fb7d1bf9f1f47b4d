// The dot-files an install folder carries beside the game files, byte for
// byte: the hash cache, the installed release, the stored download options
// and the unfinished-run marker, with their readers and text builders. The
// run lock and the set-aside list have files of their own (install_lock.h,
// aside_list.h). Readers never fail loudly: a missing or unreadable file
// gives an empty result and a malformed line is skipped.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ivn {

// Names of the state files, directly in the install folder.
inline constexpr const char* kPatchStateFile = ".ivn-patch-state";
inline constexpr const char* kPatchVersionFile = ".ivn-patch-version";
inline constexpr const char* kInstallOptionsFile = ".ivn-install-options";
inline constexpr const char* kPatchIncompleteDir = ".ivn-patch-incomplete";
inline constexpr const char* kPatchLockFile = ".ivn-patch-lock";
inline constexpr const char* kPatchAsideFile = ".ivn-patch-aside";
inline constexpr const char* kPatchAppsFile = ".ivn-patch-apps";

}  // namespace ivn

namespace patchcache {

// One cached hash; it vouches for a file only while size and mtime still match.
struct Entry {
  std::string sha256;
  int64_t size = 0;   // st_size when hashed
  int64_t mtime = 0;  // st_mtime (whole seconds) when hashed
};

// A file's stat result as the run sees it when it rebuilds the cache.
struct OnDisk {
  bool exists = false;
  int64_t size = 0;
  int64_t mtime = 0;
};

}  // namespace patchcache

namespace ivn {

using HashCache = std::map<std::string, patchcache::Entry>;

struct InstalledVersion {
  std::string version;
  std::string build;
};

struct InstallOptions {
  std::string tier;                     // empty: none stored
  std::vector<std::string> voiceLangs;  // in file order
};

// --- Hash cache (".ivn-patch-state") ---
void readHashCache(HashCache& cache, const std::string& installDir);
std::string formatHashCache(const HashCache& cache);  // "%s %lld %lld %s\n" per entry, in path order

// --- Installed release (".ivn-patch-version") ---
bool parseVersionFile(const std::string& text, InstalledVersion& out);
std::string formatVersionFile(const InstalledVersion& v);

// --- Download options (".ivn-install-options") ---
InstallOptions readInstallOptions(const std::string& installDir);
InstallOptions parseInstallOptions(const std::string& text);
std::vector<std::string> parseVoiceLangs(const std::string& value);
std::string formatInstallOptions(const InstallOptions& o);

// --- Unfinished-run marker (".ivn-patch-incomplete") ---
// True only when nothing at all stands under the marker's name; a status
// that cannot be determined counts as incomplete.
bool IsInstallComplete(const std::string& installDir);

// --- Writing ---
// Writes text to path + ".part", flushes and fsyncs it, then renames it over
// path, so readers see the old file or the new one, never half of one. On
// failure the ".part" file is removed and path is untouched.
bool writeInstallFile(const std::string& path, const std::string& text);

}  // namespace ivn
