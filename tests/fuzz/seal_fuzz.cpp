// The bundle seal check. The input's first byte says whether the target signs
// the rest with its own release key (so the list reaches the parser and the
// comparison with the bundle) or leaves a signature of zeros; the rest is the
// seal list of a small fixed bundle. A list that parses writes back to a list
// that parses the same; a bundle passes only with a signed list naming
// exactly what the walk finds, and a refusal always says why.
#include <filesystem>

#include "launcher/apps/bundle_seal.h"
#include "scratch.h"
#include "seal_bundle.h"
#include "tools/release/release_signing.h"

using namespace ivn;

namespace {

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

struct Keys {
  std::string privatePem, publicPem;
};
const Keys& TheKeys() {
  static const Keys keys = [] {
    Keys k;
    Require(ivnrelease::generateRsaKey(3072, k.privatePem, k.publicPem, nullptr));
    return k;
  }();
  return keys;
}
const std::string& PublicKey() { return TheKeys().publicPem; }

const std::string& Bundle() {
  static const std::string path = [] {
    std::string b = ov_fuzz::ScratchFolder("seal") + "/IVN.app";
    ov_fuzz::MakeSealBundle(b);
    setSealKeySource(&PublicKey);
    return b;
  }();
  return path;
}

bool Same(const std::vector<SealEntry>& a, const std::vector<SealEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].kind != b[i].kind || a[i].path != b[i].path || a[i].sha256 != b[i].sha256 || a[i].exec != b[i].exec ||
        a[i].target != b[i].target)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const std::string& bundle = Bundle();
  bool sign = data[0] & 1;
  std::string list(reinterpret_cast<const char*>(data) + 1, size - 1), sig(SealSignatureBytes, '\0');
  if (sign) Require(ivnrelease::signSha256(TheKeys().privatePem, list, sig, nullptr));
  ov_fuzz::PutFile(bundle + "/" + SealListPath, list);
  ov_fuzz::PutFile(bundle + "/" + SealSignaturePath, sig);

  std::vector<SealEntry> sealed, back;
  std::string reason;
  bool parses = parseSeal(list, sealed, &reason);
  if (parses) Require(parseSeal(sealText(sealed), back, &reason) && Same(sealed, back));

  std::string error;
  if (macCheckAppBundle(bundle, sign ? "com.ivn.fuzz" : "", &error)) {
    std::vector<SealEntry> found;
    Require(sign && parses && walkBundle(bundle, found, &reason) && Same(sealed, found));
  } else {
    Require(error.rfind("not code (", 0) == 0 || error.rfind("signature invalid (", 0) == 0 ||
            error.rfind("bundle identifier '", 0) == 0);
  }
  return 0;
}
