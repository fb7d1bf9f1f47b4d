// FileStreamZSTD: decodes the Zstandard block sequence one block at a time
// into a ring that holds the codec's window plus one block. The ring is
// allocated with the object, in one block sized for the entry.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <new>

#include "engine/file/compress.h"
#include "engine/file/file_stream.h"

namespace OV {
namespace {

constexpr int BlockBytes = 131072;
constexpr uint32_t MaxCompressedBlock = 0x20200;  // 131,584
// Room for a static decompression context without dictionary. The library
// states its need at run time (ZSTD_estimateDCtxSize); init fails if it grows
// past this.
constexpr int WorkspaceBytes = 98304;

class FileStreamZSTD final : public FileStream {
 public:
  explicit FileStreamZSTD(int32_t ring_size) : ring_size_(ring_size) {}

  static FileStreamZSTD* make(int64_t size) {
    int64_t ring = ZSTDWindowBytes(size);
    if (ring <= BlockBytes || ring > INT32_MAX) return nullptr;
    return new (int32_t(ring)) FileStreamZSTD(int32_t(ring));
  }

  // The ring lives right after the object, in the same block.
  static void* operator new(size_t size, int32_t ring) { return ::operator new(size + size_t(ring)); }
  static void operator delete(void* block, int32_t) { ::operator delete(block); }
  static void operator delete(void* block) { ::operator delete(block); }

  uint8_t* init() override {
    ok_ = 0;
    if (ZSTD_estimateDCtxSize() > sizeof(workspace_)) return nullptr;
    dctx_ = ZSTD_initStaticDCtx(workspace_, sizeof(workspace_));
    if (!dctx_ || ZSTD_isError(ZSTD_decompressBegin(dctx_))) return nullptr;
    ok_ = 1;
    return ring();
  }

  void refill(File& owner) override {
    if (!ok_) return;
    uint32_t c = source.getVarUInt();
    if (!source.ok) {
      ok_ = 0;
      return;
    }
    if (c == 0) {
      // A raw block: stored as it is and given to the codec as history.
      int n = int(std::min<int64_t>(source.left(), BlockBytes));
      if (ring_size_ - n < owner.bufPos()) owner.bufPos() = 0;
      uint8_t* at = ring() + owner.bufPos();
      if (n <= 0 || !source.getNoZero(at, n) || ZSTD_isError(ZSTD_insertBlock(dctx_, at, size_t(n)))) {
        ok_ = 0;
        return;
      }
      owner.bufLen() += n;
      return;
    }
    if (c > MaxCompressedBlock) {
      ok_ = 0;
      return;
    }
    uint8_t block[MaxCompressedBlock];
    if (!source.getNoZero(block, int(c))) {
      ok_ = 0;
      return;
    }
    if (ring_size_ - BlockBytes < owner.bufPos()) owner.bufPos() = 0;
    int at = owner.bufPos();
    size_t decoded = ZSTD_decompressBlock(dctx_, ring() + at, size_t(ring_size_ - at), block, c);
    if (ZSTD_isError(decoded)) {
      ok_ = 0;
      return;
    }
    owner.bufLen() += int(decoded);
  }

  int64_t memUsage() const override { return int64_t(sizeof(*this)) + ring_size_ + source.memUsage(); }

 private:
  uint8_t* ring() { return reinterpret_cast<uint8_t*>(this + 1); }

  alignas(8) uint8_t workspace_[WorkspaceBytes];  // the context needs pointer alignment
  ZSTD_DCtx* dctx_ = nullptr;
  uint8_t ok_ = 0;
  int32_t ring_size_;
};

}  // namespace

FileStream* NewFileStreamZSTD(int64_t size) { return FileStreamZSTD::make(size); }

}  // namespace OV
