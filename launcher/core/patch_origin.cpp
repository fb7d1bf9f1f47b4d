#include "launcher/core/patch_origin.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/base/env.h"
#include "launcher/common/log_stamped.h"

namespace ivn {

#ifndef IVN_PATCH_ORIGIN
#error "IVN_PATCH_ORIGIN is a build setting (launcher/CMakeLists.txt)"
#endif

const char* const kBuiltInPatchOrigin = IVN_PATCH_ORIGIN;

// The release key, from the PEM file the build names (IVN_RELEASE_PUBLIC_KEY);
// a deployment signs its manifests with the matching private key.
const char* const kReleasePublicKeyPem =
#include "release_public_key.inc"
    ;

namespace {

// The label of an RFC 7468 public-key block's marker lines.
constexpr const char kPublicKeyLabel[] = "PUBLIC KEY";

bool readWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  out = text.str();
  return true;
}

}  // namespace

std::string patchOrigin() {
  const char* forced = OV::EnvGet("IVN_PATCH_ORIGIN");
  std::string origin = forced && *forced ? forced : kBuiltInPatchOrigin;
  if (!origin.empty() && origin.back() != '/') origin += '/';
  return origin;
}

std::string chooseManifestKey(const std::string& path) {
  if (path.empty()) return kReleasePublicKeyPem;
  std::string text;
  constexpr size_t kLabelLength = sizeof kPublicKeyLabel - 1;
  if (readWhole(path, text) && text.size() >= kLabelLength && text.find(kPublicKeyLabel) != std::string::npos) {
    logStamped("[patcher] TRUSTING THE TEST KEY in " + path + " (IVN_PATCH_PUBKEY_FILE) instead of the release key");
    return text;
  }
  logStamped("[patcher] cannot read IVN_PATCH_PUBKEY_FILE " + path + ": using the release key");
  return kReleasePublicKeyPem;
}

const std::string& manifestPublicKey() {
  static const std::string key = [] {
#ifdef IVN_TEST_HOOKS
    const char* path = OV::EnvGet("IVN_PATCH_PUBKEY_FILE");
#else
    // Another key is a test hook: a release build trusts its own key alone.
    const char* path = nullptr;
#endif
    return chooseManifestKey(path ? path : "");
  }();
  return key;
}

}  // namespace ivn
