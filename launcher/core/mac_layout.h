// The install layout: where the launcher's bundle is, where everything it
// writes lives (the data root), where its logs go and which folder the
// game's files are read from. Resolved once, first thing in start-up, from
// the executable's path; read-only afterwards, from any thread.
//
// The bundle keeps the app-bundle tree (<name>.app/Contents/MacOS/<exe>,
// Contents/Info.plist, Contents/Resources/Bin/Engine.pak). The data root and
// the log folder default to the XDG base directories: $XDG_DATA_HOME (else
// ~/.local/share) and $XDG_STATE_HOME (else ~/.local/state), each followed by
// "IVN"; IVN_MAC_DATA_ROOT and IVN_MAC_LOG_DIR override them.
#pragma once
#include <string>

#include "launcher/apps/app_bundle.h"

namespace ivn {

// The folder below the XDG base directories.
inline constexpr const char* LayoutFolderName = "IVN";

struct MacLayout {
  bool ready = false;
  bool managed = false;  // the running bundle is the data root's Apps/IVN.app
  std::string bundlePath;
  std::string dataRoot;
  std::string logDir;
  std::string workDir;
  std::string summary;
};

bool macResolveLayout();  // first call resolves; later calls return the stored ready flag
bool macLayoutReady();
const std::string& macDataRoot();
const std::string& macLogDir();
const std::string& macBundlePath();
const std::string& macWorkDir();
const std::string& macLayoutSummary();

// The XDG defaults of the data root and the log folder; empty without HOME and XDG.
std::string macDefaultDataRoot();
std::string macDefaultLogDir();

// The resolution itself for a given executable path: creates the folders,
// changes the working directory and may set IVN_ENGINE_PAK. macResolveLayout
// runs it once with the running executable.
MacLayout resolveMacLayout(const std::string& executable);

// Replaces the stored layout and marks it resolved (tests of its readers).
void macSetLayoutForTests(const MacLayout& layout);

}  // namespace ivn
