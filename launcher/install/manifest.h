// The patch manifest: one build of the game client for one platform, every
// file by its install-relative path with its SHA-256, size, compressed object
// size, content component and executable flag. Parsing, structural
// validation and the patcher's path rules are pure functions on strings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ivninstall {

struct TreeEntry {
  std::string path;       // install-relative, '/'-separated
  std::string sha256;     // 64 lower-case hex digits
  std::string component;  // content component, may be empty
  int64_t size = 0;       // installed file size
  int64_t zsize = 0;      // compressed object size; 0: the object is the plain file
  bool exec = false;
};

struct Manifest {
  std::string buildId;
  std::string clientVersion;
  std::string minLauncherVersion;  // recorded and logged, never compared
  std::string platform;
  std::vector<TreeEntry> tree;
};

// Where the manifest and its detached signature lie below the patch origin.
inline constexpr const char* kManifestName = "v2/latest-macos.json";
inline constexpr const char* kManifestFolder = "manifests/";
inline constexpr const char* kSignatureSuffix = ".sig";

// Objects and sizes of one file are bounded by 4 GiB.
inline constexpr int64_t kMaxEntrySize = 4294967296;

// Fills out from the document; on failure error gets the first fault. Entries
// parsed before a faulty one stay in out: callers discard it on failure.
bool ParseManifest(const std::string& text, Manifest& out, std::string* error);
bool ValidateManifest(const Manifest& m, std::string* error);
bool IsSafeRelativePath(const std::string& path);

}  // namespace ivninstall

namespace ivn {

// Validation, then the patcher's own path rules: the check a plan applies.
bool checkManifestPaths(const ivninstall::Manifest& m, std::string* error);

bool endsWith(const std::string& s, const char* suffix);

// Lexical containment: path is dir or lies below it. No file system access.
bool isPathWithin(const std::string& dir, const std::string& path);

}  // namespace ivn
