// Compression between two Files with one of the codecs chosen by a type byte.
// The raw functions move the bare codec stream (the engine frames LZ4 and
// Zstandard data as block sequences of its own); Compress and Decompress put a
// small header in front recording the type and both sizes, and DecompressPrev
// reads the two older header layouts that old archives still carry.
#pragma once
#include <cstdint>

namespace OV {

class File;
class SHA256;

enum COMPRESS_TYPE : uint8_t {
  COMPRESS_NONE = 0,   // the bytes themselves
  COMPRESS_ZLIB = 1,   // raw deflate, no zlib or gzip wrapper
  COMPRESS_LZMA = 2,   // 5 property bytes, then the stream without an end marker
  COMPRESS_LZ4 = 5,    // one block up to 64 KiB, else the LZ4 block sequence
  COMPRESS_LZHAM = 6,  // not available in this build: both directions fail
  COMPRESS_ZSTD = 7,   // the Zstandard block sequence, no frame header
};

// Compresses src from its position to its end and appends the raw stream to
// dest at its position. The hasher, when given, sees every byte read from src.
bool CompressRaw(File& src, File& dest, int type, int level = 9, bool multithreaded = true,
                 SHA256* hasher = nullptr);

// Reads compressed_size bytes of raw stream from src and writes size bytes to
// dest; true only when exactly size bytes came out. With create_dest, dest is
// first made an owned memory block of size bytes. A size below 0 (unknown) is
// accepted for LZMA alone, whose stream then needs its end marker. The hasher
// sees every decoded byte once, in order, before dest's cipher applies.
bool DecompressRaw(File& src, File& dest, int type, int64_t compressed_size, int64_t size,
                   bool create_dest = false, SHA256* hasher = nullptr);

// Header (type u8, size var-uint64, compressed size in ByteCount(size) bytes
// unless stored) and the raw stream. Data shorter than 4 bytes, and data whose
// stream would need a longer size field than the data itself, is stored.
bool Compress(File& src, File& dest, int type, int level = 9, bool multithreaded = true,
              SHA256* hasher = nullptr);
bool Decompress(File& src, File& dest, bool create_dest = false, SHA256* hasher = nullptr);

// The previous (var-uint32 type + 1 first) and oldest (var-uint32 0 first)
// header layouts.
bool DecompressPrev(File& src, File& dest, bool create_dest = false, SHA256* hasher = nullptr);
// Reads an older-layout header without decoding; returns src's ok.
bool GetCompressHeader(File& src, uint8_t& type, int64_t& compressed_size, int64_t& size);

// Bytes of the ring that both sides of the Zstandard sequence keep: the window
// for data of this size plus one block. size < 0: unknown, the largest window.
int64_t ZSTDWindowBytes(int64_t size);

}  // namespace OV
