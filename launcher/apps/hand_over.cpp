#include "launcher/apps/hand_over.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/env.h"
#include "launcher/apps/app_bundle.h"
#include "launcher/apps/bundle_ids.h"
#include "launcher/apps/bundle_seal.h"
#include "launcher/install/version_compare.h"


namespace ivn {
namespace fs = std::filesystem;

namespace {

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The process's environment with the hand-over marker set for the new image.
std::vector<std::string> environmentWithMarker() {
  const std::string prefix = std::string(HandOverVariable) + "=";
  std::vector<std::string> env;
  for (std::string& e : OV::EnvEntries())
    if (e.compare(0, prefix.size(), prefix) != 0) env.push_back(std::move(e));
  env.push_back(prefix + "1");
  return env;
}

}  // namespace

void macHandOver(const char* thisVersion, const std::vector<std::string>& arguments, const AppsLog& log) {
  // A launcher that was handed over to never hands over again, nor passes the marker on.
  if (std::getenv(HandOverVariable)) {
    ::unsetenv(HandOverVariable);
    return;
  }
  const AppsLayout& layout = appsLayout();
  if (!layout.ready || layout.managed) return;
  const std::string managed = macManagedBundle("IVN.app");
  if (managed.empty()) return;
  // Nothing is read from a bundle the seal does not vouch for: its property
  // list is outside input until then.
  std::string reason;
  if (!macCheckAppBundle(managed, launcherBundleId(), &reason)) {
    log("[macapps] managed launcher " + managed + " refused: " + reason);
    return;
  }
  const std::string version = macInfoPlistString(managed, "CFBundleShortVersionString");
  if (!ivninstall::IsNewerVersion(version, thisVersion)) {
    log("[macapps] managed launcher " + managed + " is v" + version + ", not newer than this v" + thisVersion +
        ": staying");
    return;
  }
  if (!isRegularFile(layout.dataRoot + "/Bin/Engine.pak") ||
      !isRegularFile(layout.dataRoot + "/Bin/Data/RmlUi/launcher.rml")) {
    log("[macapps] managed launcher v" + version + " found but the data root lacks its files: staying");
    return;
  }
  const std::string executable = macBundleExecutable(managed);
  if (executable.empty()) return;
  log("[macapps] handing over to the managed launcher v" + version + ": " + executable);

  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = environmentWithMarker();
  std::vector<char*> envp = OV::ExecPointers(env);
  ::execve(executable.c_str(), argv.data(), envp.data());
  log("[macapps] could not start " + executable + ": " + std::strerror(errno));
}

}  // namespace ivn
