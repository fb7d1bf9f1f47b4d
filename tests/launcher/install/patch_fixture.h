// Fixtures of the patcher's tests: test keys, game folders laid out in code,
// origins made by the release tool, a run that records every report, and a
// capture of the log lines.
#pragma once
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "launcher/install/install_selection.h"
#include "launcher/install/manifest.h"
#include "launcher/install/patch_run.h"
#include "launcher/install/patch_status.h"
#include "tests/launcher/install/test_dir.h"
#include "tests/support/log_capture.h"
#include "tools/release/release_origin.h"
#include "tools/release/release_signing.h"

namespace ivntest {

struct Keys {
  std::string priv, pub;
};

// Generated once per test program; 2048 bits keeps the start-up short.
inline const Keys& releaseKeys() {
  // A function-local static is initialised once, on the first call, even if threads race for it.
  // ADD_FAILURE is used because the ASSERT macros return without a value and can't be used in a
  // lambda that returns one.
  static const Keys keys = [] {
    Keys k;
    std::string error;
    if (!ivnrelease::generateRsaKey(2048, k.priv, k.pub, &error)) ADD_FAILURE() << error;
    return k;
  }();
  return keys;
}

// A second, unrelated pair. Signatures made with it are well formed but don't verify against
// releaseKeys().pub, which tells a wrong signer from a damaged signature.
inline const Keys& otherKeys() {
  static const Keys keys = [] {
    Keys k;
    std::string error;
    if (!ivnrelease::generateRsaKey(2048, k.priv, k.pub, &error)) ADD_FAILURE() << error;
    return k;
  }();
  return keys;
}

struct GameFile {
  std::string path;
  std::string bytes;
  bool exec = false;
};

// The standard fixes the output of mt19937, so the same size and seed give the same bytes on every
// call. Tests rely on this when they rebuild the file list to compare it with an install. Such
// bytes hardly compress.
inline std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// Repeated words compress well, the opposite of randomBytes. The last word is cut to reach the
// exact size: textBytes(5, "low") builds "low low " and returns "low l".
inline std::string textBytes(size_t n, const std::string& word) {
  std::string s;
  while (s.size() < n) s += word + " ";
  s.resize(n);
  return s;
}

inline void writeTree(const std::string& root, const std::vector<GameFile>& files) {
  for (const GameFile& f : files) {
    const std::string path = root + "/" + f.path;
    // Creates the missing parent folders first, as the path may be several levels deep.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, f.bytes);
    ::chmod(path.c_str(), f.exec ? 0755 : 0644);
  }
}

struct OriginOptions {
  std::string version = "1.0.0";
  std::string build = "100";
  bool compress = true;
  std::string platform = "macos";
};

// Signs with releaseKeys().priv, matching the public key that runPatch uses by default. A failed
// build is recorded but doesn't stop the caller, since EXPECT_TRUE lets this function return.
inline ivninstall::Manifest buildOrigin(const std::string& gameDir, const std::string& originDir,
                                        const OriginOptions& o = {}) {
  ivnrelease::ReleaseInput input;
  input.gameDir = gameDir;
  input.originDir = originDir;
  input.privateKeyPem = releaseKeys().priv;
  input.clientVersion = o.version;
  input.buildId = o.build;
  input.platform = o.platform;
  input.objects.compress = o.compress;
  ivnrelease::ReleaseReport report;
  std::string error;
  EXPECT_TRUE(ivnrelease::buildRelease(input, report, &error)) << error;
  return report.manifest;
}

// The origin prefix patchGet expects for a folder.
inline std::string folderOrigin(const std::string& originDir) { return originDir + "/"; }

struct RunResult {
  bool ok = false;
  std::vector<ivn::PatchStatus> reports;
  // Needs at least one report; runPatch makes sure of that before it returns.
  const ivn::PatchStatus& last() const { return reports.back(); }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const ivn::PatchStatus& s : reports) {
      // Merges neighbouring repeats only, so a state that comes back later is listed again: a, a,
      // b, a gives a, b, a.
      if (out.empty() || out.back() != s.state) out.push_back(s.state);
    }
    return out;
  }
  int downloadsReported() const {
    int n = 0;
    // Takes the highest count of all reports, not that of the last one; without reports it is 0.
    for (const ivn::PatchStatus& s : reports) n = std::max(n, s.filesFetched);
    return n;
  }
};

inline RunResult runPatch(const std::string& origin, const std::string& installDir, bool repair = false,
                          const ivn::PatchChoice* choice = nullptr, const std::atomic<bool>* cancel = nullptr,
                          const std::string& publicKey = releaseKeys().pub) {
  RunResult r;
  std::mutex lock;
  r.ok = ivn::PatcherRun(origin, installDir, publicKey, repair,
                         [&](const ivn::PatchStatus& s) {
                           // The lock keeps the vector intact if reports arrive from more than one
                           // thread.
                           std::lock_guard<std::mutex> g(lock);
                           r.reports.push_back(s);
                         },
                         cancel, choice);
  // A run that reported nothing gets one default status, so last() stays valid and the test fails
  // on its values instead of crashing.
  if (r.reports.empty()) r.reports.emplace_back();
  return r;
}

using ovtest::LogCapture;

// Every regular file below root, as "path" -> bytes, the install's state files left out.
inline std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    // Position 0 limits this to names at the top of the install, including whole folders such as
    // ".ivn-install/". A ".ivn-" name deeper down is still compared. Empty folders don't appear in
    // the result at all.
    if (rel.rfind(".ivn-", 0) == 0) continue;
    out[rel] = readFile(e.path().string());
  }
  return out;
}

inline std::map<std::string, std::string> expectedTree(const std::vector<GameFile>& files) {
  std::map<std::string, std::string> out;
  for (const GameFile& f : files) out[f.path] = f.bytes;
  return out;
}

inline bool exists(const std::string& path) {
  struct stat st;
  // lstat doesn't follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

inline bool anyPartFile(const std::string& root) {
  // Searches the state folders too, which treeOf leaves out. The iterator throws when root doesn't
  // exist, so callers check exists(root) first.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().string().ends_with(".part")) return true;
  }
  return false;
}

using OV::ScopedEnv;

}  // namespace ivntest
