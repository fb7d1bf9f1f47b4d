/*
 * Makes RSA keys, derives public keys and signs data, all through OpenSSL with keys passed as PEM
 * text. Each call parses its key afresh and keeps nothing between calls, apart from OpenSSL's own
 * error queue. Handles sit in owning pointers, so every early return frees them. Failures inside
 * OpenSSL go through one helper that turns the queued error into the caller's message and empties
 * the queue.
 */
#include "tools/release/release_signing.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace ivnrelease {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct KeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// ERR_get_error takes the oldest queued error, usually the closest to the cause. The rest is
// cleared so that it can't turn up in the message of a later, unrelated failure.
bool fail(std::string* error, const char* what) {
  if (error != nullptr) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    *error = std::string(what) + ": " + text;
  }
  ERR_clear_error();
  return false;
}

// Copies the text, because the memory belongs to the BIO and goes when the BIO is freed.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, size_t(n)) : std::string();
}

// The BIO reads straight from pem without copying, so pem must outlive it, as it does here.
// Returns null when the text can't be parsed as a private key.
KeyPtr readPrivateKey(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
  if (!bio) return nullptr;
  return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// publicPem is left unchanged on failure.
bool writePublic(EVP_PKEY* key, std::string& publicPem) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return false;
  publicPem = bioText(bio.get());
  return true;
}

}  // namespace

bool generateRsaKey(int bits, std::string& privatePem, std::string& publicPem, std::string* error) {
  std::unique_ptr<EVP_PKEY_CTX, KeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1)
    return fail(error, "cannot set up RSA key generation");
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) return fail(error, "RSA key generation failed");
  // Takes ownership at once, so the returns below free the key.
  KeyPtr key(raw);
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the private key comes out unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return fail(error, "cannot write the private key");
  privatePem = bioText(bio.get());
  if (!writePublic(key.get(), publicPem)) return fail(error, "cannot write the public key");
  return true;
}

bool publicKeyOf(const std::string& privatePem, std::string& publicPem, std::string* error) {
  KeyPtr key = readPrivateKey(privatePem);
  if (!key) return fail(error, "not a private key");
  if (!writePublic(key.get(), publicPem)) return fail(error, "cannot write the public key");
  return true;
}

bool signSha256(const std::string& privatePem, const std::string& data, std::string& sig, std::string* error) {
  KeyPtr key = readPrivateKey(privatePem);
  if (!key) return fail(error, "not a private key");
  // Other key types parse just as well, but the padding set below exists only for RSA. No OpenSSL
  // call has failed here, so the message is set directly and not through fail.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    if (error != nullptr) *error = "the signing key is not an RSA key";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
    return fail(error, "cannot set up signing");
  // The first call, without a buffer, only reports the largest size a signature can take, 256
  // bytes for a 2048-bit key. The second one signs and sets n to the length written, to which sig
  // is then cut.
  size_t n = 0;
  if (EVP_DigestSign(md.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return fail(error, "signing failed");
  sig.assign(n, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return fail(error, "signing failed");
  sig.resize(n);
  return true;
}

}  // namespace ivnrelease
