// Type 2: LZMA. The stream is 5 property bytes (lc/lp/pb packed in one byte,
// then the dictionary size, little-endian) and the LZMA data without an end
// marker: the decoded size is always known from outside. StreamIn and
// StreamOut move the bytes between the Files and the coder.
#include <lzma.h>

#include <algorithm>

#include "engine/file/compress_codec.h"
#include "engine/file/file.h"

namespace OV {

namespace {

constexpr int LZMAPropsSize = 5;
constexpr uint32_t LZMAMinDict = 4096;

void* LZMAAlloc(void*, size_t items, size_t size) { return Alloc(uint64_t(items) * size); }
void LZMAFree(void*, void* address) { Free(address); }
const lzma_allocator EngineAllocator = {LZMAAlloc, LZMAFree, nullptr};

// The bytes to code, read from a File; the hasher sees them as they are read.
struct StreamIn {
  File& file;
  SHA256* hasher;
  uint8_t buffer[CompressChunk];

  // Fills the buffer with the next bytes; how many, 0 at the end, -1 on a short read.
  int Get() {
    int n = int(std::min<int64_t>(file.left(), CompressChunk));
    if (n <= 0) return 0;
    return ReadInput(file, buffer, n, hasher) ? n : -1;
  }
};

// The coded bytes, written to a File.
struct StreamOut {
  File& file;
  bool Put(const uint8_t* data, int n) { return file.put(data, n); }
};

// The encoder defaults of a level, with the dictionary cut down to what data
// of this size can use (the smallest 2^n or 3 * 2^n that covers it).
lzma_options_lzma LevelOptions(int level, int64_t size) {
  lzma_options_lzma opts{};
  lzma_lzma_preset(&opts, uint32_t(std::clamp(level, 0, 9)));
  if (size < int64_t(opts.dict_size)) {
    for (int i = 11; i <= 30; i++) {
      if (size <= (int64_t(2) << i)) {
        opts.dict_size = 2u << i;
        break;
      }
      if (size <= (int64_t(3) << i)) {
        opts.dict_size = 3u << i;
        break;
      }
    }
  }
  return opts;
}

void EncodeProps(const lzma_options_lzma& opts, uint8_t (&props)[LZMAPropsSize]) {
  props[0] = uint8_t((opts.pb * 5 + opts.lp) * 9 + opts.lc);
  for (int i = 0; i < 4; i++) props[1 + i] = uint8_t(opts.dict_size >> (8 * i));
}

bool DecodeProps(const uint8_t (&props)[LZMAPropsSize], lzma_options_lzma& opts) {
  int d = props[0];
  if (d >= 9 * 5 * 5) return false;
  opts = {};
  opts.lc = uint32_t(d % 9);
  d /= 9;
  opts.lp = uint32_t(d % 5);
  opts.pb = uint32_t(d / 5);
  opts.dict_size = 0;
  for (int i = 0; i < 4; i++) opts.dict_size |= uint32_t(props[1 + i]) << (8 * i);
  return true;
}

}  // namespace

// liblzma's raw LZMA1 coder has no threads (the two-thread match finder of
// other implementations changes speed, not the output format), so
// multithreaded changes nothing here.
bool CompressLZMA(File& src, File& dest, int level, bool /*multithreaded*/, SHA256* hasher) {
  lzma_options_lzma opts = LevelOptions(level, src.left());
  opts.ext_flags = 0;  // no end marker
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t props[LZMAPropsSize];
  EncodeProps(opts, props);

  lzma_stream z = LZMA_STREAM_INIT;
  z.allocator = &EngineAllocator;
  if (lzma_raw_encoder(&z, filters) != LZMA_OK) return false;
  StreamIn in{src, hasher, {}};
  StreamOut out{dest};
  uint8_t coded[CompressChunk];
  bool ok = out.Put(props, LZMAPropsSize);
  lzma_action action = LZMA_RUN;
  while (ok) {
    if (z.avail_in == 0 && action == LZMA_RUN) {
      int n = in.Get();
      if (n < 0) {
        ok = false;
        break;
      }
      z.next_in = in.buffer;
      z.avail_in = size_t(n);
      if (src.left() <= 0) action = LZMA_FINISH;
    }
    z.next_out = coded;
    z.avail_out = CompressChunk;
    lzma_ret r = lzma_code(&z, action);
    if (!out.Put(coded, CompressChunk - int(z.avail_out))) ok = false;
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) ok = false;
  }
  lzma_end(&z);
  return ok;
}

// The header's dictionary cut to what the data can reach, and at least the
// smallest the decoder takes (a header may name less, even 0).
uint32_t UsableDict(uint32_t header, int64_t reach) {
  return uint32_t(std::max<int64_t>(std::min<int64_t>(header, reach), LZMAMinDict));
}

bool DecompressLZMA(File& src, DecodeOutput& out, int64_t size) {
  uint8_t props[LZMAPropsSize];
  lzma_options_lzma opts;
  if (src.getSome(props, LZMAPropsSize) != LZMAPropsSize || !DecodeProps(props, opts)) return false;
  if (out.known()) {
    // History never reaches past the start of the data, so a dictionary larger
    // than the data is never used; this also keeps a corrupt header from
    // sizing a huge allocation.
    opts.dict_size = UsableDict(opts.dict_size, size);
    opts.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;  // stop at the size; a trailing end marker is accepted
    lzma_set_ext_size(opts, uint64_t(size));
  } else {
    // Nor past what the rest of the source can decode to (under 8 KiB a
    // byte, as for the size check): a header cannot ask for more.
    opts.dict_size = UsableDict(opts.dict_size, (std::max<int64_t>(src.left(), 0) + 1) * 8192);
    lzma_set_ext_size(opts, UINT64_MAX);  // the end marker ends the data
  }
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream z = LZMA_STREAM_INIT;
  z.allocator = &EngineAllocator;
  if (lzma_raw_decoder(&z, filters) != LZMA_OK) return false;

  uint8_t in[CompressChunk];
  uint8_t buffer[CompressChunk];
  uint8_t* direct = out.direct();
  if (direct) {
    z.next_out = direct;
    z.avail_out = size_t(out.room());
  }
  lzma_action action = LZMA_RUN;
  bool ended = false, ok = true;
  while (ok && !ended) {
    if (z.avail_in == 0 && action == LZMA_RUN) {
      int n = int(std::min<int64_t>(src.left(), CompressChunk));
      if (n > 0 && src.getSome(in, n) != n) {
        ok = false;
        break;
      }
      z.next_in = in;
      z.avail_in = size_t(n);
      if (src.left() <= 0) action = LZMA_FINISH;
    }
    if (!direct) {
      z.next_out = buffer;
      z.avail_out = CompressChunk;
    }
    size_t before = z.avail_out;
    lzma_ret r = lzma_code(&z, action);
    int have = int(before - z.avail_out);
    if (direct) out.advance(have);
    else if (!out.put(buffer, have)) ok = false;
    if (r == LZMA_STREAM_END) ended = true;
    else if (r != LZMA_OK) ok = false;  // includes LZMA_BUF_ERROR: input gone before the end
  }
  lzma_end(&z);
  return ok && ended;
}

}  // namespace OV
