// Compression types, the raw dispatch and the compression headers.
//
// Map: shared pieces (input, decoded-data sink, window sizes) | raw dispatch |
//      current header | older headers
#include "engine/file/compress.h"

#include <algorithm>

#include "engine/base/mem.h"
#include "engine/file/compress_codec.h"
#include "engine/file/file.h"
#include "engine/file/sha256.h"
#include "engine/misc/integer.h"

namespace OV {

// --- Shared pieces ---

bool ReadInput(File& src, void* dest, int n, SHA256* hasher) {
  if (src.getSome(dest, n) != n) return false;
  if (hasher) hasher->update(dest, n);
  return true;
}

DecodeOutput::DecodeOutput(File& dest, int64_t size, SHA256* hasher) : dest_(dest), hasher_(hasher), size_(size) {
  if (size < 0 || dest.kind() != FILE_MEM || !dest.writable()) return;
  if (std::min(dest.size(), dest.fullSize()) - dest.pos() < size) return;
  direct_ = const_cast<uint8_t*>(dest.memData()) + dest.offset() + dest.pos();
}

int DecodeOutput::roomFor(int block) const { return int(std::min<int64_t>(block, std::max<int64_t>(room(), 0))); }

bool DecodeOutput::put(const void* data, int n) {
  if (n <= 0) return true;
  if (known() && n > room()) return false;
  if (hasher_) hasher_->update(data, n);
  produced_ += n;
  return dest_.put(data, n);
}

bool DecodeOutput::finish() {
  if (direct_ && produced_ > 0) {
    int n = int(produced_);
    if (hasher_) hasher_->update(direct_, n);
    if (Cipher* cipher = dest_.cipher()) cipher->encrypt(direct_, direct_, n, int32_t(dest_.pos() + dest_.cipherOffset()));
    dest_.pos(dest_.pos() + n);
    direct_ = nullptr;  // finished once
  }
  return !known() || produced_ == size_;
}

int ZSTDWindowLog(int64_t size) {
  if (size < 0) return ZSTDMaxWindowLog;
  return std::clamp(CeilLog2(uint64_t(size)), ZSTDMinWindowLog, ZSTDMaxWindowLog);
}

int64_t ZSTDWindowBytes(int64_t size) { return (int64_t(1) << ZSTDWindowLog(size)) + ZSTDBlockSize; }

// --- Raw dispatch ---

namespace {

bool CompressStored(File& src, File& dest, SHA256* hasher) {
  return hasher ? src.copyToHashed(dest, *hasher) : src.copyTo(dest);
}

bool DecompressStored(File& src, DecodeOutput& out, int64_t size) {
  uint8_t* direct = out.direct();
  if (direct) {
    if (src.getSome(direct, int(size)) != int(size)) return false;
    out.advance(int(size));
    return true;
  }
  HeapBuffer chunk(std::min<int64_t>(size, File::CopyChunk));
  for (int64_t left = size; left > 0;) {
    int n = int(std::min<int64_t>(left, File::CopyChunk));
    if (src.getSome(chunk.data(), n) != n || !out.put(chunk.data(), n)) return false;
    left -= n;
  }
  return true;
}

// The most that compressed_size bytes can decode to, by the codec's largest
// expansion; a header claiming more is corrupt, and is refused before any
// buffer is sized from it.
bool SizePlausible(int type, int64_t compressed_size, int64_t size) {
  if (size < 0) return true;  // unknown: only LZMA gets here, and it allocates by its chunks
  int64_t c = compressed_size;
  switch (type) {
    case COMPRESS_NONE: return size <= c;
    case COMPRESS_ZLIB: return size / 1032 <= c + 1;  // a 258-byte match in 2 bits
    case COMPRESS_LZ4: return size / 255 <= c + 1;    // one length byte adds 255
    case COMPRESS_ZSTD: return size <= ZSTDBlockSize || size / ZSTDBlockSize <= c / 2 + 1;  // a block takes 2 bytes or more
    // A range-coder decision costs at least log2(2048 / 2017) bits and the
    // longest match (273 bytes) takes 14 of them: under 7100 bytes per byte.
    case COMPRESS_LZMA: return size / 8192 <= c + 1;
  }
  return true;
}

bool DecompressRawAs(File& src, File& dest, int type, int64_t compressed_size, int64_t size, bool create_dest,
                     SHA256* hasher, bool lz4_one_block) {
  switch (type) {
    case COMPRESS_NONE:
    case COMPRESS_ZLIB:
    case COMPRESS_LZMA:
    case COMPRESS_LZ4:
    case COMPRESS_ZSTD:
      break;
    default:
      return false;  // 3 and 4 were never used, LZHAM is not built in, the rest unknown
  }
  if (compressed_size < 0 || compressed_size > src.left()) return false;
  if (size < 0 && (type != COMPRESS_LZMA || create_dest)) return false;
  if (!SizePlausible(type, compressed_size, size)) return false;
  if (create_dest && (size > INT32_MAX || !dest.openWriteMemFixed(int(size)))) return false;

  // The decoders test src.ok after their var-uint reads; an earlier failure
  // stays recorded but must not fail this stream.
  uint8_t src_was_ok = src.ok;
  src.ok = 1;
  int64_t saved_size, saved_pos;
  src.limit(saved_size, saved_pos, compressed_size);
  DecodeOutput out(dest, size, hasher);
  bool decoded = false;
  switch (type) {
    case COMPRESS_NONE: decoded = DecompressStored(src, out, size); break;
    case COMPRESS_ZLIB: decoded = DecompressZLIB(src, out); break;
    case COMPRESS_LZMA: decoded = DecompressLZMA(src, out, size); break;
    case COMPRESS_LZ4: decoded = DecompressLZ4(src, out, size, lz4_one_block); break;
    case COMPRESS_ZSTD: decoded = DecompressZSTD(src, out, size, ZSTDWindowLog(size)); break;
  }
  bool finished = out.finish();  // also on failure: dest keeps what was decoded
  bool ok = decoded && finished;
  // A stream may end before its last padding byte; the caller's data goes on after all of it.
  if (ok && !src.pos(compressed_size)) ok = false;
  src.unlimit(saved_size, saved_pos);
  src.ok &= src_was_ok;
  return ok;
}

}  // namespace

bool CompressRaw(File& src, File& dest, int type, int level, bool multithreaded, SHA256* hasher) {
  bool done = false;
  switch (type) {
    case COMPRESS_NONE: done = CompressStored(src, dest, hasher); break;
    case COMPRESS_ZLIB: done = CompressZLIB(src, dest, level, hasher); break;
    case COMPRESS_LZMA: done = CompressLZMA(src, dest, level, multithreaded, hasher); break;
    case COMPRESS_LZ4: done = CompressLZ4(src, dest, level, hasher); break;
    case COMPRESS_ZSTD: done = CompressZSTD(src, dest, level, ZSTDWindowLog(src.left()), hasher); break;
    default: return false;
  }
  return done;
}

bool DecompressRaw(File& src, File& dest, int type, int64_t compressed_size, int64_t size, bool create_dest,
                   SHA256* hasher) {
  return DecompressRawAs(src, dest, type, compressed_size, size, create_dest, hasher, false);
}

// --- Current header ---

namespace {

void PutSizeBytes(File& f, uint64_t value, int bytes) {
  uint8_t le[8];
  for (int i = 0; i < bytes; i++) le[i] = uint8_t(value >> (8 * i));
  f.put(le, bytes);
}

uint64_t GetSizeBytes(File& f, int bytes) {
  uint8_t le[8] = {};
  f.get(le, bytes);
  uint64_t value = 0;
  for (int i = 0; i < bytes; i++) value |= uint64_t(le[i]) << (8 * i);
  return value;
}

bool WriteStored(File& src, File& dest, int64_t n, SHA256* hasher) {
  dest.put(uint8_t(COMPRESS_NONE));
  dest.putVarULong(uint64_t(n));
  if (!dest.ok) return false;
  bool copied = hasher ? src.copyToHashed(dest, *hasher, n) : src.copyTo(dest, n);
  return copied && dest.ok;
}

}  // namespace

bool Compress(File& src, File& dest, int type, int level, bool multithreaded, SHA256* hasher) {
  int64_t n = std::max<int64_t>(src.left(), 0);
  if (n < 4) type = COMPRESS_NONE;
  if (type == COMPRESS_NONE) return WriteStored(src, dest, n, hasher);

  int64_t header_pos = dest.pos(), src_pos = src.pos();
  int size_bytes = ByteCount(uint64_t(n));
  dest.put(uint8_t(type));
  dest.putVarULong(uint64_t(n));
  int64_t size_field = dest.pos();
  dest.put(nullptr, size_bytes);
  if (!dest.ok) return false;
  int64_t stream_pos = dest.pos();
  if (!CompressRaw(src, dest, type, level, multithreaded, hasher)) return false;

  int64_t c = dest.pos() - stream_pos;
  if (ByteCount(uint64_t(c)) <= size_bytes) {
    int64_t end = dest.pos();
    if (!dest.pos(size_field)) return false;
    PutSizeBytes(dest, uint64_t(c), size_bytes);
    return dest.pos(end) && dest.ok;
  }
  // The stream needs a wider size field than the data itself: store instead.
  // The hasher has already seen every byte once.
  if (!src.pos(src_pos) || !dest.pos(header_pos) || !dest.size(header_pos)) return false;
  return WriteStored(src, dest, n, nullptr);
}

bool Decompress(File& src, File& dest, bool create_dest, SHA256* hasher) {
  uint8_t type = src.getT<uint8_t>();
  uint64_t size = src.getVarULong();
  uint64_t compressed_size = type == COMPRESS_NONE ? size : GetSizeBytes(src, ByteCount(size));
  if (!src.ok || size > uint64_t(INT64_MAX) || compressed_size > uint64_t(INT64_MAX)) return false;
  return DecompressRaw(src, dest, type, int64_t(compressed_size), int64_t(size), create_dest, hasher);
}

// --- Older headers ---

namespace {

struct PrevHeader {
  uint32_t type = 0;
  bool oldest = false;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
};

// Reads either older layout; false when src runs short or a field is out of range.
bool ReadPrevHeader(File& src, PrevHeader& h) {
  uint32_t t = src.getVarUInt();
  if (t) {
    h.type = t - 1;
    h.size = src.getVarULong();
    h.compressed_size = h.type == COMPRESS_NONE ? h.size : GetSizeBytes(src, ByteCount(h.size));
  } else {
    h.oldest = true;
    h.type = src.getT<uint8_t>();
    h.size = src.getVarUInt();
    h.compressed_size = src.getT<uint32_t>();
  }
  if (!src.ok) return false;
  if (h.type > 255 || h.size > uint64_t(INT64_MAX) || h.compressed_size > uint64_t(INT64_MAX)) {
    src.ok = 0;
    return false;
  }
  return true;
}

}  // namespace

bool DecompressPrev(File& src, File& dest, bool create_dest, SHA256* hasher) {
  PrevHeader h;
  if (!ReadPrevHeader(src, h)) return false;
  bool lz4_one_block = false;
  if (h.oldest) {
    switch (h.type) {
      case COMPRESS_NONE:
      case COMPRESS_ZLIB:
      case COMPRESS_LZMA:
      case COMPRESS_LZHAM:
        break;
      case COMPRESS_LZ4:
        lz4_one_block = true;  // this layout predates the block sequence
        break;
      default:
        return false;
    }
  }
  return DecompressRawAs(src, dest, int(h.type), int64_t(h.compressed_size), int64_t(h.size), create_dest, hasher,
                         lz4_one_block);
}

bool GetCompressHeader(File& src, uint8_t& type, int64_t& compressed_size, int64_t& size) {
  PrevHeader h;
  ReadPrevHeader(src, h);
  type = uint8_t(h.type);
  compressed_size = int64_t(h.compressed_size);
  size = int64_t(h.size);
  return src.ok;
}

}  // namespace OV
