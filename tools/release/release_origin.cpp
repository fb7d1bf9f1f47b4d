// Building an origin: walk the game folder, store objects on a few threads,
// assemble the tree in path order, check it, sign and publish.
//   --- Walking ---  --- Components ---  --- Publishing ---  --- Building ---
#include "tools/release/release_origin.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "tools/release/manifest_text.h"
#include "tools/release/release_signing.h"

namespace ivnrelease {
namespace {

// Returns false in every case, so that a caller can record the message and fail in one statement.
bool setError(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// A file to ship: its path below the game folder, with "/" between the parts, and whether its
// owner may execute it.
struct Found {
  std::string rel;
  bool exec = false;
};

// --- Walking ---

bool walk(const std::string& root, const std::string& rel, std::vector<Found>& out, std::string* error) {
  // Depth first; an empty rel stands for the root. Files are appended to out as they are met, so
  // after a failure out holds a partial list.
  const std::string dir = rel.empty() ? root : root + "/" + rel;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return setError(error, "cannot read folder " + dir + ": " + std::strerror(errno));
  std::vector<std::string> names;
  // The names are collected and the folder closed before any subfolder is entered, so a deep tree
  // doesn't keep one folder open per level.
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting makes the tree the same on every run. The order is by
  // name within each folder, not by whole path: "a/b" comes before "a.txt", since "a" sorts before
  // "a.txt".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (rel.empty() && name.rfind(".ivn-", 0) == 0) continue;  // an install's own state files
    const std::string childRel = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (::lstat((root + "/" + childRel).c_str(), &st) != 0)
      return setError(error, "cannot stat " + childRel + ": " + std::strerror(errno));
    // Folders get no entry of their own, so an empty one leaves no trace in the release.
    if (S_ISDIR(st.st_mode)) {
      if (!walk(root, childRel, out, error)) return false;
      continue;
    }
    if (!S_ISREG(st.st_mode)) return setError(error, "not a regular file (links are not shipped): " + childRel);
    out.push_back({childRel, (st.st_mode & S_IXUSR) != 0});
  }
  return true;
}

// --- Components ---

bool isVoicePackName(const std::string& path) {
  // For "vlang_en_2.pak" (14 characters) the stem is the 4 characters after the prefix, "en_2". It
  // is split at its last underscore, so "pt_br_12" also passes. Both sides must be non-empty and
  // the right one all digits: "vlang_en_.pak" and "vlang__1.pak" are refused.
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() < 6 + 4 || name.rfind("vlang_", 0) != 0 || name.compare(name.size() - 4, 4, ".pak") != 0) return false;
  const std::string stem = name.substr(6, name.size() - 10);
  const size_t us = stem.rfind('_');
  if (us == std::string::npos || us == 0 || us + 1 == stem.size()) return false;
  return std::all_of(stem.begin() + long(us) + 1, stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes beside the target and renames over it, so a reader finds the old content or the new,
// never half of it. The temporary name is fixed, which allows one writer per path at a time.
bool writeFileReplacing(const std::string& path, const std::string& data, std::string* error) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return setError(error, "cannot create " + tmp + ": " + std::strerror(errno));
  const bool wrote = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose stands first so that it runs even after a short write; it also flushes, so its result
  // decides whether the data may replace the target.
  if (std::fclose(f) != 0 || !wrote || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return setError(error, "cannot write " + path);
  }
  return true;
}

// For "a/b/c" this makes "a", "a/b" and then the whole path; starting at 1 skips the slash of an
// absolute path. Results are ignored because a folder that exists also makes mkdir fail; a real
// failure shows when a file is created inside.
void makeDirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0755);
}

}  // namespace

// "Bin/tex/high/a.dds" has its next slash at 12, so the 4 characters from 8 give "tex-high". A
// file directly in "Bin/tex/" has no tier and falls through to the voice check.
std::string defaultComponent(const std::string& path) {
  static const std::string kTex = "Bin/tex/";
  if (path.rfind(kTex, 0) == 0) {
    const size_t slash = path.find('/', kTex.size());
    if (slash != std::string::npos && slash > kTex.size()) return "tex-" + path.substr(kTex.size(), slash - kTex.size());
  }
  if (isVoicePackName(path)) return "voice";
  return {};
}

// --- Publishing ---

std::string manifestPath(const std::string& originDir) {
  return originDir + "/" + ivninstall::kManifestFolder + ivninstall::kManifestName;
}

std::string objectPath(const std::string& originDir, const ivninstall::TreeEntry& e) {
  // Has to match the name storeObject chose: there too, zsize is above 0 exactly when the object
  // has the ".zst" ending.
  return originDir + "/files/" + e.sha256 + (e.zsize > 0 ? ".zst" : "");
}

bool publishManifestText(const std::string& originDir, const std::string& text, const std::string& privateKeyPem,
                         std::string* error) {
  std::string sig;
  // Signing comes before any write, so an unusable key leaves the origin as it was. The signature
  // is then replaced first, and the document only if that worked.
  if (!signSha256(privateKeyPem, text, sig, error)) return false;
  const std::string path = manifestPath(originDir);
  makeDirs(path.substr(0, path.rfind('/')));
  return writeFileReplacing(path + ivninstall::kSignatureSuffix, sig, error) && writeFileReplacing(path, text, error);
}

bool publishManifest(const std::string& originDir, const ivninstall::Manifest& manifest,
                     const std::string& privateKeyPem, std::string* error) {
  return publishManifestText(originDir, manifestText(manifest), privateKeyPem, error);
}

// --- Building ---

bool buildRelease(const ReleaseInput& input, ReleaseReport& report, std::string* error) {
  // The manifest is published last, after every object is in place and the paths have passed the
  // check. A failed build may leave new objects in "files", but it doesn't touch the manifest
  // unless publishing itself had begun.
  report = ReleaseReport();
  std::vector<Found> found;
  if (!walk(input.gameDir, "", found, error)) return false;
  if (found.empty()) return setError(error, "no files in " + input.gameDir);
  const std::string filesDir = input.originDir + "/files";
  makeDirs(filesDir);

  // One slot per file, sized before the threads start. Each worker writes only the slot whose
  // index it claimed, so no lock is needed as long as the vector isn't resized while they run.
  std::vector<StoredObject> stored(found.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::string firstError;
  auto worker = [&] {
    for (;;) {
      // Each index is handed out once. With 3 files and 2 threads, 0, 1 and 2 are work, and
      // drawing 3 and 4 ends the threads.
      const size_t i = next++;
      if (i >= found.size() || failed) return;
      std::string fault;
      if (storeObject(input.gameDir + "/" + found[i].rel, filesDir, input.objects, stored[i], &fault)) continue;
      std::lock_guard<std::mutex> lock(errorLock);
      // Only the first failure is kept. Other workers finish the file they are on and stop before
      // the next.
      if (!failed.exchange(true)) firstError = fault;
      return;
    }
  };
  // hardware_concurrency may return 0, hence the floor of 1. found isn't empty here, so the cap by
  // file count still leaves at least one thread.
  unsigned threads = input.threads > 0 ? unsigned(input.threads) : std::max(1u, std::thread::hardware_concurrency());
  threads = std::min<unsigned>(threads, unsigned(found.size()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  if (failed) return setError(error, firstError);

  ivninstall::Manifest& m = report.manifest;
  m.buildId = input.buildId;
  m.clientVersion = input.clientVersion;
  m.minLauncherVersion = input.minLauncherVersion;
  m.platform = input.platform;
  // Goes by the order of the walk, not the order in which threads finished, so the tree doesn't
  // depend on timing.
  for (size_t i = 0; i < found.size(); ++i) {
    ivninstall::TreeEntry e;
    e.path = found[i].rel;
    e.sha256 = stored[i].sha256;
    e.size = stored[i].size;
    e.zsize = stored[i].zsize;
    e.exec = found[i].exec;
    e.component = defaultComponent(e.path);
    // The first matching rule wins and overrides the default, so narrower prefixes belong before
    // wider ones. The match is on characters, not folders: "Bin/te" also covers "Bin/tex/a". A
    // rule with an empty component removes the default one.
    for (const ComponentRule& rule : input.components) {
      if (e.path.rfind(rule.prefix, 0) != 0) continue;
      e.component = rule.component;
      break;
    }
    report.bytes += e.size;
    report.objectBytes += e.zsize > 0 ? e.zsize : e.size;
    (stored[i].reused ? report.objectsReused : report.objectsWritten)++;
    m.tree.push_back(std::move(e));
  }
  std::string fault;
  if (!ivn::checkManifestPaths(m, &fault)) return setError(error, "the patcher would refuse this release: " + fault);
  return publishManifest(input.originDir, m, input.privateKeyPem, error);
}

}  // namespace ivnrelease
