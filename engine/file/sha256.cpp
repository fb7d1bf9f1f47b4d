// SHA-256 through the crypto library's digest interface. The algorithm is
// fetched once per process; one-call hashing reuses a context per thread, so
// repeated calls allocate nothing after the first.
#include "engine/file/sha256.h"

#include <openssl/evp.h>

#include "engine/base/exit.h"

namespace OV {
namespace {

const EVP_MD* Sha256Algorithm() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  OV_CHECK(md != nullptr, "SHA-256 is not available in the crypto library");
  return md;
}

EVP_MD_CTX* NewContext() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  OV_CHECK(ctx != nullptr, "Can't create a SHA-256 context");
  OV_CHECK(EVP_DigestInit_ex(ctx, Sha256Algorithm(), nullptr) == 1, "Can't start SHA-256");
  return ctx;
}

struct ThreadContext {
  EVP_MD_CTX* ctx = nullptr;
  ~ThreadContext() { EVP_MD_CTX_free(ctx); }
};

}  // namespace

SHA256::SHA256() : ctx_(NewContext()) {}

SHA256::~SHA256() { EVP_MD_CTX_free(ctx_); }

void SHA256::update(const void* data, int size) {
  if (size <= 0 || finished_) return;
  EVP_DigestUpdate(ctx_, data, size_t(size));
}

const uint8_t* SHA256::finalize() {
  if (finished_) return digest_;
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, digest_, &len);
  finished_ = true;
  return digest_;
}

std::array<uint8_t, 32> SHA256Mem(const void* data, int size) {
  thread_local ThreadContext local;
  if (!local.ctx) local.ctx = NewContext();
  else EVP_DigestInit_ex(local.ctx, Sha256Algorithm(), nullptr);
  if (size > 0 && data) EVP_DigestUpdate(local.ctx, data, size_t(size));
  std::array<uint8_t, 32> digest;
  unsigned int len = 0;
  EVP_DigestFinal_ex(local.ctx, digest.data(), &len);
  return digest;
}

}  // namespace OV
