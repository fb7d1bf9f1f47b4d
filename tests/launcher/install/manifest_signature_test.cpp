// Keys and signatures are made by the openssl command in a temporary folder,
// so the verifier is checked against an independent signer.
#include "launcher/install/manifest_signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/launcher/install/test_dir.h"

namespace {

using ivntest::readFile;
using ivntest::writeFile;

// The key pairs, signatures and folder are static and made once for the suite, while googletest
// builds a new fixture object for each test. The tests only read the folder, so none depends on
// what another did; a test that changes a file there would break that.
class ManifestSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ivntest::TempDir();
    const std::string d = dir_->path();
    const std::string script =
        "cd '" + d + "' && "
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out release.key 2>/dev/null && "
        "openssl pkey -in release.key -pubout -out release.spki.pem && "
        "openssl rsa -in release.key -RSAPublicKey_out -out release.pkcs1.pem 2>/dev/null && "
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out wrong.key 2>/dev/null && "
        "openssl pkey -in wrong.key -pubout -out wrong.spki.pem && "
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key 2>/dev/null && "
        "openssl pkey -in ec.key -pubout -out ec.spki.pem && "
        "openssl dgst -sha256 -sign release.key -out manifest.sig manifest.json && "
        "openssl dgst -sha256 -sign release.key -out bom.sig bom.json && "
        "openssl dgst -sha256 -sign release.key -out empty.sig empty.json && "
        "openssl dgst -sha256 -sign wrong.key -out wrong.sig manifest.json && "
        "openssl dgst -sha256 -sign ec.key -out ec.sig manifest.json";
    // The data files have to be on disk before the script runs, because its dgst steps sign
    // manifest.json, bom.json and empty.json.
    writeFile(d + "/manifest.json", kManifest);
    writeFile(d + "/bom.json", "\xEF\xBB\xBF" + kManifest);
    writeFile(d + "/empty.json", "");
    // The commands are joined by &&, so the first failing step ends the chain with a non-zero
    // status and ready_ stays false. Zero therefore means that the last signature was reached with
    // every earlier step done.
    ready_ = std::system(script.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without a usable openssl
    // shows skipped tests and not misleading verification failures.
    if (!ready_) GTEST_SKIP() << "the openssl command could not make the key fixtures";
  }

  static std::string file(const char* name) { return readFile(dir_->path() + "/" + name); }

  // Passes pointers with explicit lengths, so zero bytes inside a binary signature or at the end
  // of the PEM text reach the verifier.
  static bool verify(const std::string& pem, const std::string& data, const std::string& sig) {
    return ivn::verifyManifestSignature(pem.data(), pem.size(), data.data(), data.size(), sig.data(), sig.size());
  }

  // Signatures cover exact bytes, so the same constant is both written to disk for signing and
  // handed to the verifier. Editing it is fine, as the signatures are made anew in every run.
  static inline const std::string kManifest =
      "{\n  \"schemaVersion\": 1,\n  \"buildId\": \"1040\",\n  \"tree\": []\n}\n";
  static inline ivntest::TempDir* dir_ = nullptr;
  static inline bool ready_ = false;
};

TEST_F(ManifestSignature, AcceptsBothPublicKeyForms) {
  const std::string sig = file("manifest.sig");
  // An RSA signature is as long as the modulus: 3072 bits / 8 = 384 bytes.
  EXPECT_EQ(sig.size(), 384u);
  EXPECT_TRUE(verify(file("release.spki.pem"), kManifest, sig));
  EXPECT_TRUE(verify(file("release.pkcs1.pem"), kManifest, sig));
  // The byte order mark belongs to the signed bytes. A verifier that stripped it would fail here,
  // and would wrongly pass the bom_added case below.
  EXPECT_TRUE(verify(file("release.spki.pem"), "\xEF\xBB\xBF" + kManifest, file("bom.sig")));
  // Empty data is a valid message with its own signature, unlike the null data pointer refused
  // further down.
  EXPECT_TRUE(verify(file("release.spki.pem"), "", file("empty.sig")));
  // A length that counts a C string's terminator is fine too.
  EXPECT_TRUE(verify(file("release.spki.pem") + '\0', kManifest, sig));
}

TEST_F(ManifestSignature, RefusesEveryAlteration) {
  const std::string pem = file("release.spki.pem");
  const std::string sig = file("manifest.sig");

  std::string flippedData = kManifest;
  // Index 10 is the first 'a' of schemaVersion; flipping its lowest bit turns 0x61 into 0x60, so
  // the length stays the same and only the digest can differ.
  flippedData[10] ^= 0x01;
  std::string flippedSig = sig;
  flippedSig[100] ^= 0x80;
  std::string crlf;
  // Turns each of the five "\n" into "\r\n", as a text-mode transfer would, making the data five
  // bytes longer.
  for (char c : kManifest) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  struct Case {
    const char* name;
    std::string pem, data, sig;
  };
  // Each row departs from a valid triple in one respect. The signature lengths tried are 383, 385
  // and 0 against the expected 384. In ec_key the signature does belong to that key and data, so
  // the refusal has to come from the key type.
  const Case cases[] = {
      {"wrong_key", file("wrong.spki.pem"), kManifest, sig},
      {"signed_by_wrong_key", pem, kManifest, file("wrong.sig")},
      {"one_bit_in_data", pem, flippedData, sig},
      {"one_bit_in_signature", pem, kManifest, flippedSig},
      {"signature_one_byte_short", pem, kManifest, sig.substr(0, sig.size() - 1)},
      {"signature_one_byte_long", pem, kManifest, sig + '\0'},
      {"empty_signature", pem, kManifest, ""},
      {"line_endings_changed", pem, crlf, sig},
      {"bom_added", pem, "\xEF\xBB\xBF" + kManifest, sig},
      {"trailing_newline_dropped", pem, kManifest.substr(0, kManifest.size() - 1), sig},
      {"pem_not_a_key", "-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n", kManifest, sig},
      {"pem_garbage", "hello", kManifest, sig},
      {"pem_empty", "", kManifest, sig},
      {"private_key_is_no_verification_key", file("release.key"), kManifest, sig},
      {"ec_key", file("ec.spki.pem"), kManifest, file("ec.sig")},
  };
  for (const Case& c : cases) EXPECT_FALSE(verify(c.pem, c.data, c.sig)) << c.name;
}

TEST_F(ManifestSignature, NullArgumentsAreRefused) {
  const std::string pem = file("release.spki.pem");
  const std::string sig = file("manifest.sig");
  EXPECT_FALSE(ivn::verifyManifestSignature(nullptr, 0, kManifest.data(), kManifest.size(), sig.data(), sig.size()));
  // The length 384 is the right one for this key, so a length check alone would let the call
  // through; the null pointer itself must be caught.
  EXPECT_FALSE(ivn::verifyManifestSignature(pem.data(), pem.size(), kManifest.data(), kManifest.size(), nullptr, 384));
  EXPECT_FALSE(ivn::verifyManifestSignature(pem.data(), pem.size(), nullptr, 10, sig.data(), sig.size()));
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string bytes;
    const char* hex;
  };
  // The last input contains a zero byte and needs its explicit length of 2, or the string would be
  // built empty. The million-byte input is there for data far larger than one 64-byte SHA-256
  // block.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("\0\xFF", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  ivntest::TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(ivn::sha256Hex(c.bytes.data(), c.bytes.size()), c.hex);
    // The same file is rewritten for each case, so the file digest must follow the current
    // contents and agree with the in-memory one.
    const std::string path = dir / "f";
    writeFile(path, c.bytes);
    EXPECT_EQ(ivn::sha256File(path.c_str()), c.hex) << c.bytes.size() << " bytes";
  }
  // A null pointer with length 0 counts as the empty message and gives its digest; with length 3,
  // in the next test, it is a failure.
  EXPECT_EQ(ivn::sha256Hex(nullptr, 0), cases[0].hex);
}

// An empty string marks failure. It can't be mistaken for a digest, since even empty input hashes
// to 64 hex characters.
TEST(Sha256, FailuresGiveEmpty) {
  ivntest::TempDir dir;
  EXPECT_EQ(ivn::sha256File((dir / "missing").c_str()), "");
  EXPECT_EQ(ivn::sha256File(dir.path().c_str()), "");  // a folder opens but cannot be read
  EXPECT_EQ(ivn::sha256File(nullptr), "");
  EXPECT_EQ(ivn::sha256Hex(nullptr, 3), "");
}

}  // namespace
