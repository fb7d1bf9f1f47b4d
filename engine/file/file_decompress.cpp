// File::decompress: replaces a File's compressed bytes by their decoded form,
// whole in memory or, for large entries of the block-sequence codecs, as a
// decompressing stream that decodes as it is read.
#include <algorithm>

#include "engine/base/mem.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/file/file_stream.h"

namespace OV {
namespace {

// Below these sizes the whole entry is one block anyway, so a stream would
// only add its ring to the decoded data.
constexpr int64_t LZ4StreamAbove = 65536;
constexpr int64_t ZSTDStreamAbove = 131072;

// Every Zstandard block of the sequence takes at least a length byte and one
// more; a size the compressed bytes cannot reach is damage, refused before its
// window (up to 1 GiB) is allocated.
bool ZSTDStreamPlausible(int64_t compressed, int64_t size) { return size / ZSTDStreamAbove <= compressed / 2 + 1; }

}  // namespace

void File::swapState(File& other) {
  // Every member, the source union's included, must survive a move as bytes.
  static_assert(IsRelocatable<decltype(kind_), decltype(writable_), decltype(buf_pos_), decltype(buf_len_),
                              decltype(buf_size_), decltype(cipher_offset_), decltype(offset_), decltype(pos_),
                              decltype(size_), decltype(full_size_), decltype(pak_), decltype(cipher_),
                              decltype(buffer_), decltype(fd_), decltype(mem_), decltype(owns_mem_),
                              decltype(blocks_), decltype(stream_), decltype(stream_data_), decltype(ok)>);
  Swap(this, &other, sizeof(File));
}

bool File::decompress(int type, int64_t size, bool allow_stream) {
  if (type == 0 || pos_ >= size_) return true;
  bool stream = allow_stream && ((type == COMPRESS_ZSTD && size > ZSTDStreamAbove) ||
                                 (type == COMPRESS_LZ4 && size > LZ4StreamAbove));
  if (stream) {
    if (type == COMPRESS_ZSTD && !ZSTDStreamPlausible(size_ - pos_, size)) {
      close();
      return false;
    }
    FileStream* s = type == COMPRESS_LZ4 ? NewFileStreamLZ4() : NewFileStreamZSTD(size);
    uint8_t* ring = s ? s->init() : nullptr;
    if (!ring) {
      delete s;
      close();
      return false;
    }
    // The stream takes over this File's descriptor, position, size and
    // cipher; this File starts afresh as the reader of the decoded bytes.
    swapState(s->source);
    kind_ = FILE_STREAM;
    size_ = full_size_ = size;
    pos_ = 0;
    ok = 1;
    cipher_ = nullptr;
    stream_ = s;
    stream_data_ = ring;
    return true;
  }

  // The File API counts memory blocks in int; a larger entry cannot be held.
  if (size < 0 || size > INT32_MAX) {
    close();
    return false;
  }
  File decoded;
  if (!DecompressRaw(*this, decoded, type, size_ - pos_, size, true, nullptr) || !decoded.pos(0)) {
    close();
    return false;
  }
  swapState(decoded);
  decoded.close();
  return true;
}

}  // namespace OV
