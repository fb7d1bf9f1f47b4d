// Type 5: LZ4. Data up to 64 KiB is one bare LZ4 block. Larger data is a
// sequence of 64 KiB blocks coded in LZ4's streaming mode (each may refer to
// the previous 64 KiB), each stored as var-uint32 (compressed length - 1) and
// the block. The coder keeps a 128 KiB ring, so the previous block stays in
// place while the next one is coded; the decoder a ring of the size LZ4 asks.
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>

#include "engine/file/compress_codec.h"
#include "engine/file/file.h"

namespace OV {

static_assert(LZ4_COMPRESSBOUND(LZ4BlockSize) == LZ4MaxCompressedBlock);
static_assert(LZ4_DECODER_RING_BUFFER_SIZE(LZ4BlockSize) == LZ4DecodeRingSize);

namespace {

// Level <= 0: the fast coder; above: the high-compression coder at that level.
class LZ4Coder {
 public:
  explicit LZ4Coder(int level) : level_(level) {
    if (level_ > 0) {
      hc_ = static_cast<LZ4_streamHC_t*>(Alloc(int64_t(sizeof(LZ4_streamHC_t))));
      LZ4_initStreamHC(hc_, sizeof(LZ4_streamHC_t));
      LZ4_resetStreamHC_fast(hc_, level_);
    } else {
      LZ4_initStream(&fast_, sizeof(fast_));
    }
  }
  ~LZ4Coder() { Free(hc_); }
  LZ4Coder(const LZ4Coder&) = delete;
  LZ4Coder& operator=(const LZ4Coder&) = delete;

  // The compressed length (> 0), or 0 on failure.
  int code(const uint8_t* src, int n, uint8_t* dest, int capacity) {
    const char* s = reinterpret_cast<const char*>(src);
    char* d = reinterpret_cast<char*>(dest);
    if (hc_) return LZ4_compress_HC_continue(hc_, s, d, n, capacity);
    return LZ4_compress_fast_continue(&fast_, s, d, n, capacity, 1);
  }

 private:
  int level_;
  LZ4_streamHC_t* hc_ = nullptr;
  LZ4_stream_t fast_;
};

bool DecodeOneBlock(File& src, DecodeOutput& out, int64_t size) {
  int64_t c = src.left();
  if (c > INT32_MAX || size > INT32_MAX) return false;
  uint8_t stack_in[LZ4MaxCompressedBlock];
  HeapBuffer heap_in(c > LZ4MaxCompressedBlock ? c : 0);
  uint8_t* in = c > LZ4MaxCompressedBlock ? heap_in.data() : stack_in;
  if (src.getSome(in, int(c)) != int(c)) return false;

  uint8_t* direct = out.direct();
  HeapBuffer heap_out(direct ? 0 : size);
  uint8_t* at = direct ? direct : heap_out.data();
  int got = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(at), int(c), int(size));
  if (got != int(size)) return false;
  if (direct) {
    out.advance(got);
    return true;
  }
  return out.put(at, got);
}

}  // namespace

bool CompressLZ4(File& src, File& dest, int level, SHA256* hasher) {
  int64_t n = src.left();
  LZ4Coder coder(level);
  uint8_t block[LZ4MaxCompressedBlock];
  if (n <= LZ4BlockSize) {
    uint8_t in[LZ4BlockSize];
    if (!ReadInput(src, in, int(n), hasher)) return false;
    int c = coder.code(in, int(n), block, LZ4MaxCompressedBlock);
    return c > 0 && dest.put(block, c);
  }
  HeapBuffer ring(LZ4RingSize);
  for (int pos = 0; src.left() > 0;) {
    int len = int(std::min<int64_t>(src.left(), LZ4BlockSize));
    if (pos + len > LZ4RingSize) pos = 0;
    uint8_t* at = ring.data() + pos;
    if (!ReadInput(src, at, len, hasher)) return false;
    int c = coder.code(at, len, block, LZ4MaxCompressedBlock);
    if (c <= 0) return false;
    dest.putVarUInt(uint32_t(c - 1));
    if (!dest.put(block, c)) return false;
    pos += len;
  }
  return true;
}

bool DecompressLZ4(File& src, DecodeOutput& out, int64_t size, bool one_block) {
  if (one_block || size <= LZ4BlockSize) return DecodeOneBlock(src, out, size);

  LZ4_streamDecode_t stream;
  LZ4_setStreamDecode(&stream, nullptr, 0);
  uint8_t block[LZ4MaxCompressedBlock];
  uint8_t* direct = out.direct();
  HeapBuffer ring(direct ? 0 : LZ4DecodeRingSize);
  int pos = 0;
  while (out.room() > 0) {
    uint32_t length = src.getVarUInt();
    if (!src.ok || length >= uint32_t(LZ4MaxCompressedBlock)) return false;
    int c = int(length) + 1;
    if (src.getSome(block, c) != c) return false;
    // Decoded blocks follow each other; in the ring one goes back to 0 once
    // the next position leaves less than a block before the end. A block
    // never decodes to more than LZ4BlockSize.
    if (!direct && pos > LZ4DecodeRingSize - LZ4BlockSize) pos = 0;
    uint8_t* at = direct ? direct + out.produced() : ring.data() + pos;
    int got = LZ4_decompress_safe_continue(&stream, reinterpret_cast<const char*>(block), reinterpret_cast<char*>(at),
                                           c, out.roomFor(LZ4BlockSize));
    if (got < 0) return false;
    if (direct) out.advance(got);
    else if (!out.put(at, got)) return false;
    pos += got;
  }
  return true;
}

}  // namespace OV
