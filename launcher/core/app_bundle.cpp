/*
 * Finds app bundles and the programs in them. A bundle's executable is named by its own
 * Info.plist, so a lookup goes from the bundle path through macInfoPlistString to a file in
 * Contents/MacOS. An empty string means not found and passes through macBundleExecutable, so
 * lookups can be chained.
 */
#include "launcher/core/app_bundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "launcher/core/mac_layout.h"
#include "launcher/core/tweaks_ini.h"

namespace ivn {
namespace fs = std::filesystem;

std::string macAppsDir(const std::string& root) { return root + "/Apps"; }

std::string macManagedBundle(const char* name) {
  if (macDataRoot().empty()) return {};
  std::string bundle = macAppsDir(macDataRoot()) + "/" + name;
  std::error_code error;
  return fs::is_directory(bundle + "/Contents", error) ? bundle : std::string();
}

std::string macManagedAppExecutable(const char* name) { return macBundleExecutable(macManagedBundle(name)); }

std::string macBundleExecutable(const std::string& bundle) {
  if (bundle.empty()) return {};
  std::string name = macInfoPlistString(bundle, "CFBundleExecutable");
  // A name with a slash could lead out of Contents/MacOS, so only a plain file name is taken.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  std::string path = bundle + "/Contents/MacOS/" + name;
  std::error_code error;
  return fs::is_regular_file(path, error) ? path : std::string();
}

std::string macClientExecutable() {
  // The managed copy wins; the one under Contents/Helpers serves only when the managed one yields
  // no executable.
  std::string managed = macBundleExecutable(macManagedBundle("IVN Client.app"));
  if (!managed.empty()) return managed;
  if (macBundlePath().empty()) return {};
  return macBundleExecutable(macBundlePath() + "/Contents/Helpers/IVN Client.app");
}

std::string macInfoPlistString(const std::string& bundle, const char* key) {
  std::string bytes;
  if (!readWholeFile(bundle + "/Contents/Info.plist", bytes) || bytes.empty()) return {};
  // plist_from_memory takes a 32-bit length, and the cast below would cut a larger size short.
  if (bytes.size() > 0xFFFFFFFFu) return {};
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
  if (!root) return {};
  std::string result;
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t value = plist_dict_get_item(root, key);
    if (value && plist_get_node_type(value) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(value, &text);
      if (text) result = text;
      // plist_get_string_val allocates the copy, which the caller must free.
      std::free(text);
    }
  }
  plist_free(root);
  return result;
}

}  // namespace ivn
