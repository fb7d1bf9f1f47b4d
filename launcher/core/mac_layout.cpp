// Map: stored layout | helpers | resolution
#include "launcher/core/mac_layout.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/env.h"
#include "launcher/apps/app_bundle.h"
#include "launcher/common/private_folders.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/system_helpers.h"

namespace ivn {
namespace fs = std::filesystem;

// --- Stored layout ---
namespace {
bool resolved = false;
MacLayout stored;

void handToApps(const MacLayout& layout) {
  setAppsLayout({layout.ready, layout.managed, layout.bundlePath, layout.dataRoot});
}
}  // namespace

bool macResolveLayout() {
  if (resolved) return stored.ready;
  // Set before the work, so a failed resolution is not tried again: later calls return the stored
  // verdict without changing the working folder or environment a second time.
  resolved = true;
  stored = resolveMacLayout(executablePath());
  handToApps(stored);
  return stored.ready;
}

bool macLayoutReady() { return stored.ready; }
const std::string& macDataRoot() { return stored.dataRoot; }
const std::string& macLogDir() { return stored.logDir; }
const std::string& macBundlePath() { return stored.bundlePath; }
const std::string& macWorkDir() { return stored.workDir; }
const std::string& macLayoutSummary() { return stored.summary; }

// Marking the layout as resolved keeps a later macResolveLayout from replacing the one given here.
void macSetLayoutForTests(const MacLayout& layout) {
  resolved = true;
  stored = layout;
  handToApps(stored);
}

// --- Helpers ---
namespace {

void dropTrailingSlashes(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

bool isRegularFile(const std::string& path) {
  // With an error code passed in, a missing or unreadable path gives false instead of an
  // exception.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// $variable when it names an absolute folder (the XDG rule), else home + fallback.
std::string xdgBase(const char* variable, const std::string& home, const char* fallback) {
  const char* value = OV::EnvGet(variable);
  if (value && value[0] == '/') return value;
  // The empty result is passed on by underXdg. For the data root, resolveMacLayout then reports
  // that there is no usable one, unless IVN_MAC_DATA_ROOT supplies it.
  if (home.empty()) return {};
  return home + fallback;
}

// A relative engine archive named on the command line's side is taken from
// the folder the launcher was started in (remembered by main: the engine has
// entered the executable's folder by now), before the layout moves elsewhere.
void anchorEnginePak() {
  const char* given = OV::EnvGet("IVN_ENGINE_PAK");
  if (!given || !*given || given[0] == '/') return;
  OV::EnvSet("IVN_ENGINE_PAK", absoluteFromStart(given).c_str());
}

}  // namespace

namespace {
std::string underXdg(const char* variable, const char* fallback) {
  const char* home = OV::EnvGet("HOME");
  std::string base = xdgBase(variable, home ? home : "", fallback);
  // An empty base stays empty; appending to it would name a folder directly under the file system
  // root.
  return base.empty() ? base : base + "/" + LayoutFolderName;
}
}  // namespace

std::string macDefaultDataRoot() { return underXdg("XDG_DATA_HOME", "/.local/share"); }
std::string macDefaultLogDir() { return underXdg("XDG_STATE_HOME", "/.local/state"); }

// --- Resolution ---
MacLayout resolveMacLayout(const std::string& executable) {
  MacLayout layout;
  // Done ahead of the bundle check, so a relative archive path is made absolute for a run outside
  // a bundle too.
  anchorEnginePak();
  constexpr const char* Marker = ".app/Contents/MacOS/";
  // 20 is the length of Marker, so a shorter path cannot contain it. For
  // "/A/IVN.app/Contents/MacOS/IVN" the match is at 6, and adding the 4 characters of ".app" gives
  // "/A/IVN.app".
  size_t at = executable.size() < 20 ? std::string::npos : executable.rfind(Marker);
  if (at == std::string::npos) return layout;
  layout.bundlePath = executable.substr(0, at + 4);

  layout.dataRoot = macEnvOr("IVN_MAC_DATA_ROOT", macDefaultDataRoot());
  layout.logDir = macEnvOr("IVN_MAC_LOG_DIR", macDefaultLogDir());
  dropTrailingSlashes(layout.dataRoot);
  dropTrailingSlashes(layout.logDir);

  if (layout.dataRoot.empty() || !makePrivateFolders(layout.dataRoot)) {
    layout.summary = "no usable data root '" + layout.dataRoot + "'";
    // Cleared after the summary has quoted it, so macDataRoot never names a folder that could not
    // be prepared.
    layout.dataRoot.clear();
    return layout;
  }
  // Unlike the data root, an unusable log folder is not fatal: the empty path stands for logs in
  // the data root, as the summary says.
  if (!layout.logDir.empty() && !makePrivateFolders(layout.logDir)) layout.logDir.clear();

  std::string resources = layout.bundlePath + "/Contents/Resources";
  std::string bundleEngine = resources + "/Bin/Engine.pak";
  bool filesFromBundle = isRegularFile(bundleEngine);
  layout.managed = macNormalisedPath(layout.bundlePath) == macNormalisedPath(macAppsDir(layout.dataRoot) + "/IVN.app");
  layout.workDir = filesFromBundle ? resources : layout.dataRoot;
  // This moves the whole process, so relative paths resolve against workDir from here on. On
  // failure ready stays unset although the paths are already filled in.
  if (chdir(layout.workDir.c_str()) != 0) {
    layout.summary = "cannot enter " + layout.workDir + ": " + std::strerror(errno);
    return layout;
  }
  // The bundle's own archive wins over any value anchorEnginePak left, and it is set only after
  // the folder change has succeeded.
  if (filesFromBundle) OV::EnvSet("IVN_ENGINE_PAK", bundleEngine.c_str());
  layout.ready = true;
  layout.summary = "bundle " + layout.bundlePath + (layout.managed ? " (managed)" : "") +
                   (filesFromBundle ? ", files from its Resources" : ", files from the data root") + "; data root " +
                   layout.dataRoot + ", logs " + (layout.logDir.empty() ? "in the data root" : layout.logDir);
  return layout;
}

}  // namespace ivn
