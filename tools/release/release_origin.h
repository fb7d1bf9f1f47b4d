// A patch origin made from a folder of game files: every file becomes an
// object under "files/", and the tree of paths, hashes, sizes, components and
// exec bits becomes "manifests/v2/latest-macos.json" with its detached
// signature beside it. Tests, benchmarks and the demo make their origins
// with this instead of committing them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/install/manifest.h"
#include "tools/release/release_object.h"

namespace ivnrelease {

// Files whose install-relative path begins with prefix get component.
struct ComponentRule {
  std::string prefix;
  std::string component;
};

struct ReleaseInput {
  std::string gameDir;
  std::string originDir;
  std::string privateKeyPem;  // the key's text, not a path
  std::string clientVersion;
  std::string buildId;
  std::string minLauncherVersion;
  std::string platform = "macos";
  ObjectOptions objects;
  int threads = 0;  // files stored at once; 0: one per processor
  std::vector<ComponentRule> components;  // tried in order before the default rules
};

struct ReleaseReport {
  ivninstall::Manifest manifest;
  int64_t objectsWritten = 0;
  int64_t objectsReused = 0;
  int64_t bytes = 0;        // sum of file sizes
  int64_t objectBytes = 0;  // what the objects of the tree take on the server
};

// The component a file gets without a rule: "tex-" + tier for files under
// "Bin/tex/<tier>/", "voice" for voice packs ("vlang_<lang>_<n>.pak"),
// otherwise none.
std::string defaultComponent(const std::string& path);

// Walks gameDir (links and special files are refused; the install's own
// ".ivn-" state files at the top are left out), stores the objects, checks
// the tree against the patcher's path rules and publishes the signed manifest.
bool buildRelease(const ReleaseInput& input, ReleaseReport& report, std::string* error);

// Writes the manifest document and its signature into originDir, replacing
// both. With a manifest edited in code this makes origins the patcher must
// refuse or treat specially (other keys, older releases, odd entries).
bool publishManifest(const std::string& originDir, const ivninstall::Manifest& manifest,
                     const std::string& privateKeyPem, std::string* error);
// The same for a document given as text, signed byte for byte.
bool publishManifestText(const std::string& originDir, const std::string& text, const std::string& privateKeyPem,
                         std::string* error);

// Where an origin keeps its pieces.
std::string manifestPath(const std::string& originDir);   // .../manifests/v2/latest-macos.json
std::string objectPath(const std::string& originDir, const ivninstall::TreeEntry& e);  // files/<sha>[.zst]

}  // namespace ivnrelease
