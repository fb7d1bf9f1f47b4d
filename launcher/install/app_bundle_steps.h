// The app-bundle steps of a patch run: which tree entries are archives of
// the launcher's own app bundles, and installing them once every object is
// in place. They are macOS bundle management and register themselves here;
// until they do, a run ships no bundles and the step does nothing.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ivn {

struct AppBundleSteps {
  bool (*isManagedAppArchive)(const std::string& path) = nullptr;
  // bundles: (path, sha256) in tree order. False with errorKey set, or empty
  // for the run's generic write failure.
  bool (*installAppBundles)(const std::string& installDir,
                            const std::vector<std::pair<std::string, std::string>>& bundles, std::string& errorKey,
                            const std::function<void(const std::string&)>& log,
                            const std::atomic<bool>* cancel) = nullptr;
};

void setAppBundleSteps(const AppBundleSteps& steps);
AppBundleSteps appBundleSteps();

}  // namespace ivn
