#include "launcher/core/patch_origin.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "launcher/common/log_stamped.h"

namespace ivn {

// The release key: SubjectPublicKeyInfo of a 3072-bit RSA key. A setting of
// the build; a deployment signs its manifests with the matching private key.
const char* const kReleasePublicKeyPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBojANBgkqhkiG9w0BAQEFAAOCAY8AMIIBigKCAYEAl50kVVu37+gldQkbkNHr\n"
    "4+7jZQLhGWxRqtILm6V37YOjhOE9L7AhwFvkumQXaJSsWZg8hUqwAiqKiE+Oek6u\n"
    "Q+0tEgNa6lyvO5j+FGAN3DlkSmPuH2oUqhqL5TBjEnTfd/aCMvR9tiom9WY2yUt4\n"
    "5QbN+6NBV6vJgPdgWApLiXxVQzh9klBJNGutNzHQ25DRmo5U/LyrZ1zMecKv1N46\n"
    "DjYDnNZPDUtZqkOVdrzp+f2xKIDjOv7Tn+wXBFK9Hh5GCRvZ3S1VmYsiovOUQSob\n"
    "0OMF35PEiZLFqaZswhCfjmwsiwGL0pSTN8DxUxNjYDuj9dtDWW82fOr5RqGV1xy5\n"
    "0SkJB6Pda3vLQYfYXxLGOMTqycxMdhf82erkGAqx30O6+TWBSjwbnVC7VCJzR/RK\n"
    "YD0qiA2CIc7KRoXj575NFPIHhYu/TXW0/HS79SM43sHPXpfKc2vlcR5ElHT1/ova\n"
    "mALcqUPYT24NbrX9M6xI41nn2MwYcEDUQUKHYjHD4pb5AgMBAAE=\n"
    "-----END PUBLIC KEY-----\n";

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
  const char* forced = std::getenv("IVN_PATCH_ORIGIN");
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
    const char* path = std::getenv("IVN_PATCH_PUBKEY_FILE");
#else
    // Another key is a test hook: a release build trusts its own key alone.
    const char* path = nullptr;
#endif
    return chooseManifestKey(path ? path : "");
  }();
  return key;
}

}  // namespace ivn
