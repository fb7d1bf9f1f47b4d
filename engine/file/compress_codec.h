// The pieces the codec files share: block and buffer limits, the decoded-data
// sink that writes either straight into a memory File or through File::put,
// and one compressor and one decoder per codec. The decoders read from a src
// already narrowed to the compressed bytes (src.left() is what remains).
#pragma once
#include <cstdint>

#include "engine/base/alloc.h"

namespace OV {

class File;
class SHA256;

constexpr int CompressChunk = 65536;  // zlib and LZMA feed and drain the codec this much at a time

constexpr int LZ4BlockSize = 65536;           // data per block; also LZ4's history reach
constexpr int LZ4MaxCompressedBlock = 65809;  // LZ4's bound for one full block
constexpr int LZ4RingSize = 2 * LZ4BlockSize;  // the previous block stays put while the next is coded
// Decoding keeps 64 KiB of history and one block, plus the 14 bytes LZ4's
// decoder may copy past a match: a smaller ring makes it copy between
// overlapping ranges.
constexpr int LZ4DecodeRingSize = 65536 + 14 + LZ4BlockSize;

constexpr int ZSTDBlockSize = 131072;          // Zstandard's largest block
constexpr int ZSTDMaxCompressedBlock = 0x20200;  // Zstandard's bound for one full block
constexpr int ZSTDMinWindowLog = 10;
constexpr int ZSTDMaxWindowLog = 30;

int ZSTDWindowLog(int64_t size);  // size < 0: unknown

// A heap block released on scope exit.
class HeapBuffer {
 public:
  explicit HeapBuffer(int64_t size) : data_(static_cast<uint8_t*>(Alloc(size))) {}
  ~HeapBuffer() { Free(data_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
};

// Reads exactly n bytes of src (the data to compress) and hands them to the hasher.
bool ReadInput(File& src, void* dest, int n, SHA256* hasher);

// Where decoded bytes go. Direct when dest is a writable memory block with room
// for the whole expected size: decoders then write at direct() + produced() and
// report with advance(); finish() hashes and enciphers the bytes in place once
// decoding is over (later blocks may still refer to the plain bytes), and moves
// dest's position. Otherwise decoders hand their bytes to put().
class DecodeOutput {
 public:
  DecodeOutput(File& dest, int64_t size, SHA256* hasher);

  uint8_t* direct() const { return direct_; }
  int64_t produced() const { return produced_; }
  bool known() const { return size_ >= 0; }
  int64_t room() const { return size_ - produced_; }  // with a known size
  int roomFor(int block) const;  // min(block, room), for a known size

  void advance(int n) { produced_ += n; }
  bool put(const void* data, int n);  // false past the expected size or on a failed write
  bool finish();                      // true when exactly the expected size came out

 private:
  File& dest_;
  SHA256* hasher_;
  int64_t size_;
  int64_t produced_ = 0;
  uint8_t* direct_ = nullptr;
};

// --- Codecs ---
bool CompressZLIB(File& src, File& dest, int level, SHA256* hasher);
bool DecompressZLIB(File& src, DecodeOutput& out);

bool CompressLZMA(File& src, File& dest, int level, bool multithreaded, SHA256* hasher);
bool DecompressLZMA(File& src, DecodeOutput& out, int64_t size);

bool CompressLZ4(File& src, File& dest, int level, SHA256* hasher);
// one_block: the whole stream is one LZ4 block, whatever the size.
bool DecompressLZ4(File& src, DecodeOutput& out, int64_t size, bool one_block);

// The window log is normally ZSTDWindowLog(size); both sides must use the same.
bool CompressZSTD(File& src, File& dest, int level, int window_log, SHA256* hasher);
bool DecompressZSTD(File& src, DecodeOutput& out, int64_t size, int window_log);

}  // namespace OV
