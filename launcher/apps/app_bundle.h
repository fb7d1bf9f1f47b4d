// App bundles as the install layout and the bundle management see them: the
// layout core resolved (handed over once, read from any thread afterwards), a
// bundle's property list (Contents/Info.plist, XML or binary, read with
// libplist), its executable, the bundles kept in the data root's Apps folder
// and the game client's executable.
#pragma once
#include <string>

namespace ivn {

// What the bundle management needs of the resolved install layout.
struct AppsLayout {
  bool ready = false;
  bool managed = false;  // the running bundle is the data root's Apps/IVN.app
  std::string bundlePath;
  std::string dataRoot;
};

void setAppsLayout(const AppsLayout& layout);
const AppsLayout& appsLayout();

std::string macEnvOr(const char* name, const std::string& fallback);
// Links and dot components resolved as far as the path exists, no trailing "/".
std::string macNormalisedPath(const std::string& path);

std::string macAppsDir(const std::string& root);
std::string macManagedBundle(const char* name);  // empty unless name/Contents is a folder
std::string macManagedAppExecutable(const char* name);
std::string macBundleExecutable(const std::string& bundle);
// The managed client when it passes its check, else the one in this bundle's
// Contents/Helpers; refused (when given) says why a managed one was passed over.
std::string macClientExecutable(std::string* refused = nullptr);
// The string value of key in the bundle's property list, UTF-8; empty when
// the list is missing, unreadable, not a dictionary, or the value is no string.
std::string macInfoPlistString(const std::string& bundle, const char* key);

}  // namespace ivn
