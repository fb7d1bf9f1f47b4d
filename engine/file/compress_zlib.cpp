// Type 1: raw deflate (no zlib or gzip wrapper), fed and drained 64 KiB at a time.
#include <zlib.h>

#include <algorithm>

#include "engine/file/compress_codec.h"
#include "engine/file/file.h"

namespace OV {

namespace {

constexpr int RawDeflateWindowBits = -15;  // negative: no wrapper, 32 KiB window
constexpr int DeflateMemLevel = 9;

// Widened to 64 bits before multiplying, since the product of two uInt values could wrap.
voidpf ZAlloc(voidpf, uInt items, uInt size) { return Alloc(uint64_t(items) * size); }
void ZFree(voidpf, voidpf address) { Free(address); }

// Zeroing matters beyond the two hooks: avail_in starts at 0, which makes the first pass of either
// coding loop load input.
z_stream NewZStream() {
  z_stream z{};
  z.zalloc = ZAlloc;
  z.zfree = ZFree;
  return z;
}

}  // namespace

bool CompressZLIB(File& src, File& dest, int level, SHA256* hasher) {
  z_stream z = NewZStream();
  // The clamp turns level 0 or below into 1, so zlib's stored mode (0) and default level (-1) are
  // not reachable from here.
  if (deflateInit2(&z, std::clamp(level, 1, 9), Z_DEFLATED, RawDeflateWindowBits, DeflateMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  uint8_t in[CompressChunk], out[CompressChunk];
  bool ok = true;
  for (int flush = Z_NO_FLUSH; ok;) {
    if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
      int n = int(std::min<int64_t>(src.left(), CompressChunk));
      if (n > 0 && !ReadInput(src, in, n, hasher)) {
        ok = false;
        // Leaves by break, not return, so that deflateEnd still frees the coder's state.
        break;
      }
      z.next_in = in;
      z.avail_in = uInt(n);
      // The last chunk switches to Z_FINISH: 100000 bytes go in as 65536 without a flush, then
      // 34464 with it. Empty input finishes at once and still yields a valid stream.
      if (src.left() <= 0) flush = Z_FINISH;
    }
    z.next_out = out;
    z.avail_out = CompressChunk;
    int r = deflate(&z, flush);
    if (r == Z_STREAM_ERROR) {
      ok = false;
      break;
    }
    int have = CompressChunk - int(z.avail_out);
    if (!dest.put(out, have)) ok = false;
    if (r == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return ok;
}

// True means the deflate stream reached its end; whether the byte count matches the expected size
// is for finish() to tell.
bool DecompressZLIB(File& src, DecodeOutput& out) {
  z_stream z = NewZStream();
  if (inflateInit2(&z, RawDeflateWindowBits) != Z_OK) return false;
  uint8_t in[CompressChunk];
  uint8_t buffer[CompressChunk];
  uint8_t* direct = out.direct();
  if (direct) {
    // Set only once, because inflate moves next_out and avail_out along from call to call.
    z.next_out = direct;
    z.avail_out = uInt(out.room());
  }
  bool ended = false, ok = true;
  while (ok && !ended) {
    if (z.avail_in == 0) {
      int n = int(std::min<int64_t>(src.left(), CompressChunk));
      if (n <= 0 || src.getSome(in, n) != n) {
        ok = false;  // the stream ran out before its end
        break;
      }
      z.next_in = in;
      z.avail_in = uInt(n);
    }
    if (!direct) {
      z.next_out = buffer;
      z.avail_out = CompressChunk;
    }
    uInt before = z.avail_out;
    int r = inflate(&z, Z_NO_FLUSH);
    int have = int(before - z.avail_out);
    if (direct) out.advance(have);
    else if (!out.put(buffer, have)) ok = false;
    if (r == Z_STREAM_END) ended = true;
    else if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_in == 0)) ok = false;
    // Direct output full but the stream goes on: more data than expected.
    if (direct && z.avail_out == 0 && !ended && z.avail_in > 0) ok = false;
  }
  inflateEnd(&z);
  return ok && ended;
}

}  // namespace OV
