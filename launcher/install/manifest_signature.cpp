// Signature check and SHA-256 over OpenSSL 3's EVP interface. The OpenSSL
// error queue is per thread; every failure path empties it so one bad key
// leaves nothing behind for the next caller on that thread.
#include "launcher/install/manifest_signature.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "launcher/common/regular_file.h"

namespace ivn {

namespace {

constexpr size_t kDigestBytes = 32;
constexpr size_t kFileChunk = 65536;

// These deleters let unique_ptr release each OpenSSL object on every early return.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct DecoderFree {
  void operator()(OSSL_DECODER_CTX* c) const { OSSL_DECODER_CTX_free(c); }
};
// fclose must not be given null; unique_ptr skips its deleter for a null pointer, so a failed open
// is harmless.
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Writes the high half of each byte first: 0x3A becomes "3a". A 32-byte digest gives the 64
// characters that ValidateManifest demands of a manifest hash.
std::string hexOf(const unsigned char* digest, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

// SubjectPublicKeyInfo first, then the PKCS#1 RSAPublicKey structure. Only
// public-key PEM blocks are taken: a private key is not a verification key.
PkeyPtr readPublicKey(const char* pem, size_t pemLen) {
  // BIO_new_mem_buf takes an int length and reads a negative one as "up to the terminating NUL",
  // so a length that does not fit must not reach the cast.
  if (pem == nullptr || pemLen == 0 || pemLen > static_cast<size_t>(INT_MAX)) return nullptr;
  {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem, static_cast<int>(pemLen)));
    if (!bio) return nullptr;
    if (EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)) return PkeyPtr(key);
  }
  // The failed first attempt has left its errors in the queue. The second attempt starts again
  // from the beginning of pem, not from where the BIO stopped.
  ERR_clear_error();
  EVP_PKEY* key = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> dctx(OSSL_DECODER_CTX_new_for_pkey(
      &key, "PEM", "type-specific", "RSA", OSSL_KEYMGMT_SELECT_PUBLIC_KEY, nullptr, nullptr));
  if (!dctx) return nullptr;
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(pem);
  size_t left = pemLen;
  // The decoder stores its result through the address of key given above. key may therefore be set
  // even when the call reports failure, and is freed here; EVP_PKEY_free accepts null.
  if (OSSL_DECODER_from_data(dctx.get(), &cursor, &left) != 1 || key == nullptr) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return PkeyPtr(key);
}

bool verify(const char* pem, size_t pemLen, const void* data, size_t dataLen, const void* sig, size_t sigLen) {
  if (sig == nullptr || sigLen == 0 || (data == nullptr && dataLen != 0)) return false;
  PkeyPtr key = readPublicKey(pem, pemLen);
  // A SubjectPublicKeyInfo block can also hold other key types, such as EC, for which the RSA
  // padding below has no meaning.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return false;

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // Set explicitly so that the accepted scheme does not rest on a library default.
  if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return false;
  static const unsigned char kNothing = 0;
  // Empty data may come with a null pointer; the library then gets a valid address and length 0.
  const unsigned char* bytes = dataLen != 0 ? static_cast<const unsigned char*>(data) : &kNothing;
  // A mismatch gives 0 and other errors may give negative values, so only a comparison with 1 may
  // count as success.
  return EVP_DigestVerify(md.get(), static_cast<const unsigned char*>(sig), sigLen, bytes, dataLen) == 1;
}

}  // namespace

bool verifyManifestSignature(const char* pem, size_t pemLen, const void* data, size_t dataLen, const void* sig,
                             size_t sigLen) {
  // The result is kept while the queue is emptied, which gives all the early returns of verify one
  // common cleanup.
  const bool ok = verify(pem, pemLen, data, dataLen, sig, sigLen);
  ERR_clear_error();
  return ok;
}

// Hashes in pieces of 64 KiB, so memory use does not grow with the file.
std::string sha256File(const char* path) {
  if (path == nullptr) return "";
  std::unique_ptr<FILE, FileClose> file(openRegularStream(path));
  if (!file) return "";
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    return "";
  }
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kFileChunk]);
  for (;;) {
    const size_t got = std::fread(chunk.get(), 1, kFileChunk, file.get());
    // fread returns 0 at the end of the file and on an error alike; the ferror test after the loop
    // separates them, so a partly read file never yields a hash.
    if (got == 0) break;
    if (EVP_DigestUpdate(md.get(), chunk.get(), got) != 1) {
      ERR_clear_error();
      return "";
    }
  }
  // A folder opens but fails its first read: ferror tells it from an empty file.
  if (std::ferror(file.get())) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &len) != 1 || len != kDigestBytes) {
    ERR_clear_error();
    return "";
  }
  return hexOf(digest, len);
}

// Null with size 0 gives the hash of empty input; null with any other size gives the empty string.
std::string sha256Hex(const void* data, size_t size) {
  static const unsigned char kNothing = 0;
  if (data == nullptr && size != 0) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(size != 0 ? data : &kNothing, size, digest, &len, EVP_sha256(), nullptr) != 1 || len != kDigestBytes) {
    ERR_clear_error();
    return "";
  }
  return hexOf(digest, len);
}

}  // namespace ivn
