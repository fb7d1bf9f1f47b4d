// FileStreamLZ4: decodes the LZ4 block sequence one block at a time into a
// ring, so an entry of any size is read holding only its last 64 KiB of
// history (which the next block may refer to) and one block.
#include <lz4.h>

#include <new>

#include "engine/file/compress_codec.h"
#include "engine/file/file_stream.h"

namespace OV {
namespace {

constexpr int RingBytes = LZ4DecodeRingSize;
constexpr int BlockBytes = LZ4BlockSize;
constexpr int MaxCompressedBlock = LZ4MaxCompressedBlock;

class FileStreamLZ4 final : public FileStream {
 public:
  uint8_t* init() override {
    ok_ = LZ4_setStreamDecode(&state_, nullptr, 0) == 1;
    return ok_ ? ring_ : nullptr;
  }

  void refill(File& owner) override {
    if (!ok_) return;
    uint32_t length = source.getVarUInt();
    uint64_t n = uint64_t(length) + 1;
    if (!source.ok || n > MaxCompressedBlock) {
      ok_ = 0;
      return;
    }
    uint8_t block[MaxCompressedBlock];
    if (!source.getNoZero(block, int(n))) {
      ok_ = 0;
      return;
    }
    // A block decodes to at most 64 KiB, which always fits from here; one
    // that would decode to more is refused.
    if (owner.bufPos() > RingBytes - BlockBytes) owner.bufPos() = 0;
    int at = owner.bufPos();
    int decoded = LZ4_decompress_safe_continue(&state_, reinterpret_cast<const char*>(block),
                                               reinterpret_cast<char*>(ring_ + at), int(n), BlockBytes);
    if (decoded < 1) {
      ok_ = 0;
      return;
    }
    owner.bufLen() += decoded;
  }

  int64_t memUsage() const override { return int64_t(sizeof(*this)) + source.memUsage(); }

 private:
  LZ4_streamDecode_t state_;
  uint8_t ring_[RingBytes];
  uint8_t ok_ = 0;
};

}  // namespace

FileStream* NewFileStreamLZ4() { return new FileStreamLZ4; }

}  // namespace OV
