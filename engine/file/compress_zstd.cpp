// Type 7: Zstandard blocks without a frame. The data is cut into 128 KiB
// blocks coded with the block-level interface in one context, so a block may
// refer back a whole window. Data of one block is a var-uint32 flag (1 coded,
// 0 raw) and the block running to the end; longer data stores each block
// after a var-uint32 length, 0 meaning a raw block of min(128 KiB, bytes
// left). Raw blocks are handed to the decoder as history. Both sides keep the
// window plus one block in a ring and place a block at 0 when it would not fit
// before the ring's end, so blocks sit at the same places on both sides.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>

#include "engine/base/mem.h"
#include "engine/file/compress_codec.h"
#include "engine/file/file.h"

namespace OV {

static_assert(ZSTD_BLOCKSIZE_MAX == ZSTDBlockSize);
static_assert(ZSTD_COMPRESSBOUND(ZSTDBlockSize) == ZSTDMaxCompressedBlock);

namespace {

void* ZSTDAlloc(void*, size_t size) { return Alloc(uint64_t(size)); }
void ZSTDFree(void*, void* address) { Free(address); }
constexpr ZSTD_customMem EngineMemory = {ZSTDAlloc, ZSTDFree, nullptr};

struct CCtxOwner {
  ZSTD_CCtx* ctx = ZSTD_createCCtx_advanced(EngineMemory);
  ~CCtxOwner() { ZSTD_freeCCtx(ctx); }
};

struct DCtxOwner {
  ZSTD_DCtx* ctx = ZSTD_createDCtx_advanced(EngineMemory);
  ~DCtxOwner() { ZSTD_freeDCtx(ctx); }
};

}  // namespace

bool CompressZSTD(File& src, File& dest, int level, int window_log, SHA256* hasher) {
  int64_t n = src.left();
  if (n <= 0) return dest.putVarUInt(0).ok;  // one empty raw block
  CCtxOwner cctx;
  if (!cctx.ctx) return false;
  ZSTD_parameters params = ZSTD_getParams(std::clamp(level, 1, ZSTD_maxCLevel()), uint64_t(n), 0);
  params.cParams.windowLog = unsigned(window_log);
  // The block-level interface has no other way to begin with chosen parameters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  size_t begun = ZSTD_compressBegin_advanced(cctx.ctx, nullptr, 0, params, uint64_t(n));
#pragma GCC diagnostic pop
  if (ZSTD_isError(begun)) return false;

  int64_t ring_size = std::min<int64_t>(n, (int64_t(1) << window_log) + ZSTDBlockSize);
  HeapBuffer ring(ring_size);
  HeapBuffer coded(ZSTDMaxCompressedBlock);
  bool one_block = n <= ZSTDBlockSize;
  int64_t pos = 0;
  do {
    int len = int(std::min<int64_t>(src.left(), ZSTDBlockSize));
    if (pos + len > ring_size) pos = 0;
    uint8_t* at = ring.data() + pos;
    if (!ReadInput(src, at, len, hasher)) return false;
    size_t c = ZSTD_compressBlock(cctx.ctx, coded.data(), ZSTDMaxCompressedBlock, at, size_t(len));
    if (ZSTD_isError(c)) return false;
    if (one_block) dest.putVarUInt(c ? 1 : 0);
    else dest.putVarUInt(uint32_t(c));
    if (!(c ? dest.put(coded.data(), int(c)) : dest.put(at, len))) return false;
    pos += len;
  } while (src.left() > 0);
  return true;
}

bool DecompressZSTD(File& src, DecodeOutput& out, int64_t size, int window_log) {
  DCtxOwner dctx;
  if (!dctx.ctx || ZSTD_isError(ZSTD_decompressBegin(dctx.ctx))) return false;
  uint8_t* direct = out.direct();
  int64_t ring_size = (int64_t(1) << window_log) + ZSTDBlockSize;
  HeapBuffer ring(direct ? 0 : ring_size);
  HeapBuffer coded(ZSTDMaxCompressedBlock);
  bool one_block = size <= ZSTDBlockSize;
  int64_t pos = 0;
  do {
    uint32_t header = src.getVarUInt();
    if (!src.ok) return false;
    bool raw;
    int64_t c;
    if (one_block) {
      if (header > 1) return false;
      raw = header == 0;
      c = src.left();
    } else {
      raw = header == 0;
      c = raw ? std::min<int64_t>(src.left(), ZSTDBlockSize) : int64_t(header);
    }
    if (c > src.left()) return false;
    if (raw) {
      if (c > out.room()) return false;
      if (c == 0) continue;
      if (!direct && pos + c > ring_size) pos = 0;
      uint8_t* at = direct ? direct + out.produced() : ring.data() + pos;
      if (src.getSome(at, int(c)) != int(c)) return false;
      ZSTD_insertBlock(dctx.ctx, at, size_t(c));
      if (direct) out.advance(int(c));
      else if (!out.put(at, int(c))) return false;
      pos += c;
      continue;
    }
    if (c > ZSTDMaxCompressedBlock || src.getSome(coded.data(), int(c)) != int(c)) return false;
    if (!direct && pos > ring_size - ZSTDBlockSize) pos = 0;
    uint8_t* at = direct ? direct + out.produced() : ring.data() + pos;
    size_t got = ZSTD_decompressBlock(dctx.ctx, at, size_t(out.roomFor(ZSTDBlockSize)), coded.data(), size_t(c));
    if (ZSTD_isError(got)) return false;
    if (direct) out.advance(int(got));
    else if (!out.put(at, int(got))) return false;
    pos += int64_t(got);
  } while (src.left() > 0);
  return true;
}

}  // namespace OV
