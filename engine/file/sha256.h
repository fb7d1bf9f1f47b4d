// SHA-256 of memory, incrementally (SHA256) or in one call (SHA256Mem). The
// compression runs in the crypto library, which uses the processor's SHA
// instructions where it has them.
#pragma once
#include <array>
#include <cstdint>

struct evp_md_ctx_st;

namespace OV {

class SHA256 {
 public:
  SHA256();
  ~SHA256();
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;

  void update(const void* data, int size);  // size <= 0 does nothing
  // Pads and returns the 32-byte digest; later calls return the same digest.
  // Updating after this is outside the contract: a new digest needs a new hasher.
  const uint8_t* finalize();

 private:
  evp_md_ctx_st* ctx_;
  bool finished_ = false;
  uint8_t digest_[32] = {};
};

std::array<uint8_t, 32> SHA256Mem(const void* data, int size);  // size <= 0: the digest of no input

}  // namespace OV
