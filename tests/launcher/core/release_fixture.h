// Real patch origins for the launcher's tests, made by the release tool of
// this build (tools/release/ivn-release beside the test program's folder
// tree). One signing key per test process; IVN_PATCH_PUBKEY_FILE points the
// launcher at it before anything asks for the manifest key.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "launcher/install/test_hooks.h"
#include "tests/launcher/core/launcher_test_env.h"

namespace ivn::testing {

namespace fs = std::filesystem;

inline std::string releaseTool() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // <build>/tests/launcher/core/test_core -> <build>/tools/release/ivn-release
  fs::path tool = exe.parent_path().parent_path().parent_path().parent_path() / "tools/release/ivn-release";
  return fs::exists(tool) ? tool.string() : std::string();
}

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string makeTempDir(const char* tag) {
  std::string tmpl = std::string("/tmp/ivn-") + tag + "-XXXXXX";
  return mkdtemp(tmpl.data());
}

// The process's signing key pair; empty paths when the tool is missing.
// Its folder goes when the test program ends.
struct ReleaseKey {
  std::string dir, privatePem, publicPem;
  ReleaseKey() = default;
  ReleaseKey(const ReleaseKey&) = delete;
  ReleaseKey& operator=(const ReleaseKey&) = delete;
  ~ReleaseKey() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

inline const ReleaseKey& releaseKey() {
  static ReleaseKey key;
  static const bool made = [] {
    const std::string tool = releaseTool();
    // The launcher trusts a key of the tests' own only in builds with test hooks.
    if (tool.empty() || !patchTestHooksBuilt()) return false;
    key.dir = makeTempDir("release-key");
    const std::string priv = key.dir + "/release.pem", pub = key.dir + "/release.pub";
    // 2048 bits keeps the per-process key quick to make.
    const std::string cmd =
        shellQuote(tool) + " keygen " + shellQuote(priv) + " " + shellQuote(pub) + " --bits 2048 >/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    key.privatePem = priv;
    key.publicPem = pub;
    static OV::ScopedEnv* const keyFile = new OV::ScopedEnv("IVN_PATCH_PUBKEY_FILE", pub);  // for the whole run
    (void)keyFile;
    return true;
  }();
  (void)made;
  return key;
}

struct Release {
  std::map<std::string, std::string> files;  // install-relative path -> content
  std::string version = "1.0.0";
  std::string build = "b1";
  std::vector<std::string> extraArgs;  // e.g. {"--min-launcher", "9.0"}
};

// Builds an origin for release in originDir; false when the tool is missing or fails.
inline bool makeOrigin(const Release& release, const std::string& originDir) {
  const std::string tool = releaseTool();
  const ReleaseKey& key = releaseKey();
  if (tool.empty() || key.privatePem.empty()) return false;
  const std::string game = makeTempDir("release-game");
  for (const auto& [path, text] : release.files) writeFile(game + "/" + path, text);
  std::string cmd = shellQuote(tool) + " build " + shellQuote(game) + " " + shellQuote(originDir) + " --key " +
                    shellQuote(key.privatePem) + " --version " + release.version + " --build " + release.build;
  for (const std::string& a : release.extraArgs) cmd += " " + shellQuote(a);
  cmd += " >/dev/null";
  const bool ok = std::system(cmd.c_str()) == 0;
  std::error_code ec;
  fs::remove_all(game, ec);
  return ok;
}

}  // namespace ivn::testing
