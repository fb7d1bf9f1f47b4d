// The manifest's public key as PEM. The input is a signature's length (two
// bytes), the signature, then the key; the data signed is fixed. A key and
// signature that verify stop verifying once the data, or the signature,
// changes by one bit, or the signature loses its last byte.
#include <string>

#include "fuzz_bytes.h"
#include "launcher/install/manifest_signature.h"
#include "text_checks.h"

using ov_fuzz::Require;

namespace {

// The text the seeds' signatures sign (tests/fuzz/seeds.cpp).
constexpr char kSigned[] = "ivn manifest 1\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  ov_fuzz::Bytes in{data, size};
  size_t sigLen = in.u16();
  if (sigLen > in.left()) sigLen = in.left();
  std::string sig(reinterpret_cast<const char*>(in.rest()), sigLen);
  in.at += sigLen;
  const std::string pem(reinterpret_cast<const char*>(in.rest()), in.left());
  std::string signedText(kSigned, sizeof kSigned - 1);

  if (!ivn::verifyManifestSignature(pem.data(), pem.size(), signedText.data(), signedText.size(), sig.data(),
                                    sig.size()))
    return 0;
  Require(!sig.empty());
  const size_t bit = size % (signedText.size() * 8);
  signedText[bit / 8] = char(signedText[bit / 8] ^ (1 << (bit % 8)));
  Require(!ivn::verifyManifestSignature(pem.data(), pem.size(), signedText.data(), signedText.size(), sig.data(),
                                        sig.size()));
  signedText.assign(kSigned, sizeof kSigned - 1);
  Require(!ivn::verifyManifestSignature(pem.data(), pem.size(), signedText.data(), signedText.size(), sig.data(),
                                        sig.size() - 1));
  sig[size % sig.size()] ^= 0x10;
  Require(!ivn::verifyManifestSignature(pem.data(), pem.size(), signedText.data(), signedText.size(), sig.data(),
                                        sig.size()));
  return 0;
}
