#include "launcher/apps/app_bundle.h"

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/base/env.h"
#include "launcher/apps/bundle_ids.h"
#include "launcher/apps/bundle_seal.h"
#include "launcher/common/regular_file.h"
#include "launcher/i18n/json_reader.h"

namespace ivn {
namespace fs = std::filesystem;

namespace {

AppsLayout handed;

// A property list is a few kilobytes; anything past this is no Info.plist.
constexpr size_t MaxInfoPlistBytes = 1 << 20;

bool readSmallFile(const std::string& path, std::string& out) {
  FILE* file = openRegularStream(path);
  if (!file) return false;
  std::string bytes;
  char chunk[16384];
  bool fits = true;
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    if (bytes.size() + n > MaxInfoPlistBytes) {
      fits = false;
      break;
    }
    bytes.append(chunk, n);
  }
  std::fclose(file);
  if (fits) out.swap(bytes);
  return fits;
}

}  // namespace

void setAppsLayout(const AppsLayout& layout) { handed = layout; }
const AppsLayout& appsLayout() { return handed; }

std::string macEnvOr(const char* name, const std::string& fallback) {
  const char* value = OV::EnvGet(name);
  return value && *value ? std::string(value) : fallback;
}

std::string macNormalisedPath(const std::string& path) {
  std::error_code error;
  fs::path normal = fs::weakly_canonical(path, error);
  std::string result = error ? path : normal.string();
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string macAppsDir(const std::string& root) { return root + "/Apps"; }

std::string macManagedBundle(const char* name) {
  if (handed.dataRoot.empty()) return {};
  std::string bundle = macAppsDir(handed.dataRoot) + "/" + name;
  std::error_code error;
  return fs::is_directory(bundle + "/Contents", error) ? bundle : std::string();
}

std::string macManagedAppExecutable(const char* name) { return macBundleExecutable(macManagedBundle(name)); }

std::string macBundleExecutable(const std::string& bundle) {
  if (bundle.empty()) return {};
  std::string name = macInfoPlistString(bundle, "CFBundleExecutable");
  if (name.empty() || name.find('/') != std::string::npos) return {};
  std::string path = bundle + "/Contents/MacOS/" + name;
  std::error_code error;
  return fs::is_regular_file(path, error) ? path : std::string();
}

std::string macClientExecutable(std::string* refused) {
  // The managed client came from the network: its seal is checked before its
  // property list is read. The one inside this bundle came with it.
  std::string bundle = macManagedBundle("IVN Client.app");
  std::string reason;
  if (!bundle.empty() && !macCheckAppBundle(bundle, clientBundleId(), &reason)) {
    if (refused) *refused = bundle + " refused: " + reason;
    bundle.clear();
  }
  std::string managed = macBundleExecutable(bundle);
  if (!managed.empty()) return managed;
  if (handed.bundlePath.empty()) return {};
  return macBundleExecutable(handed.bundlePath + "/Contents/Helpers/IVN Client.app");
}

std::string macInfoPlistString(const std::string& bundle, const char* key) {
  std::string bytes;
  if (!readSmallFile(bundle + "/Contents/Info.plist", bytes) || bytes.empty()) return {};
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
  if (!root) return {};
  std::string result;
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t value = plist_dict_get_item(root, key);
    if (value && plist_get_node_type(value) == PLIST_STRING) {
      // Read with its length: a string that holds U+0000 would trip libplist's
      // own strlen check, and no key we read may hold one. A binary list's
      // ASCII-typed string comes back with its bytes as stored, so one with
      // bytes that are not UTF-8 is refused like one with U+0000.
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(value, &length);
      const std::string_view view = text ? std::string_view(text, size_t(length)) : std::string_view();
      if (text && view.find('\0') == std::string_view::npos && i18n::IsValidUtf8(view)) result.assign(view);
    }
  }
  plist_free(root);
  return result;
}

}  // namespace ivn
