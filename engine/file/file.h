// File: the engine's one binary stream, over an OS file, a memory block, a
// growable block memory or a decompressing stream. Exact-size reads and writes
// with a sticky success flag, seeking, a 64 KiB OS buffer, an optional cipher on
// every byte, windows onto part of the data, and the shared binary encodings.
//
// Map: kinds | opening | reading and writing | seeking, size, windows |
//      copying | binary encodings (file_encoding.cpp) | safe save (safe_save.cpp)
#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/base/str.h"
#include "engine/file/cipher.h"
#include "engine/memory/memb.h"
#include "engine/memory/mems.h"
#include "engine/misc/uid.h"

namespace OV {

class FileStream;
class Pak;
class PakSet;
struct PakFile;
class ReadWriteLock;
class SHA256;
struct DateTime;

// What a File reads from or writes to.
enum FILE_KIND : uint8_t {
  FILE_NONE = 0,        // reads and writes do nothing, seeks fail
  FILE_OS_READ = 1,     // OS descriptor, buffer holds read-ahead
  FILE_OS_WRITE = 2,    // OS descriptor, buffer holds pending writes
  FILE_MEM = 3,         // one memory block, owned or borrowed; never grows by writing
  FILE_MEM_BLOCKS = 4,  // block memory, always writable, grows as written
  FILE_STREAM = 5,      // a decompressing FileStream, read-only
};

class File {
 public:
  static constexpr int OSBufferSize = 65536;  // one buffer serves both directions
  static constexpr int CopyChunk = 131072;    // copyTo moves data in pieces this large

  File() {}
  File(const void* data, int size, Cipher* cipher = nullptr) { openMem(data, size, cipher); }
  ~File() { del(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // --- Opening: each closes what was open and sets ok on success ---
  bool openReadOS(const Str& name, Cipher* cipher = nullptr, int max_buffer = -1);
  bool openWrite(const Str& name, Cipher* cipher = nullptr);
  bool openAppend(const Str& name, Cipher* cipher = nullptr);
  bool openMem(const void* data, int size, Cipher* cipher = nullptr);  // borrowed, read-only
  bool openWriteMemFixed(int size, Cipher* cipher = nullptr);
  bool openWriteMemBlocks(int block_size, Cipher* cipher = nullptr);
  // By name: the global PakSet first, then the disk (and the data path).
  // openRead decodes compressed entries into memory; openReadEx may hand a
  // large one out as a decompressing stream, and tells whether the entry was
  // decoded or copied into memory.
  bool openRead(const Str& name, Cipher* cipher = nullptr);
  bool openReadEx(const Str& name, Cipher* cipher, bool& processed, bool allow_stream);
  bool openPakSet(const Str& name, PakSet& paks, Cipher* cipher = nullptr, bool* processed = nullptr,
                  bool allow_stream = false);
  bool openPakEntry(const PakFile& file, const Pak& pak);  // the stored bytes, as they lie in the archive
  bool openPakEntryDecompressed(const PakFile& file, const Pak& pak, Cipher* cipher = nullptr,
                                bool* processed = nullptr, bool allow_stream = false);
  // Replaces the rest of the File (the compressed bytes) by its decoded form of
  // size bytes, in memory or as a stream; false with the File closed on failure.
  bool decompress(int type, int64_t size, bool allow_stream);
  File& reset();  // block memory: back to empty, keeping the first block
  File& close();  // keeps the buffer for the next OS open
  File& del();    // close and free the buffer
  void swap(File& other) { swapState(other); }  // exchanges everything, open sources included

  // Sticky success flag: set by every open, cleared by a short read or write
  // and by the value readers on bad data; callers read a whole record and test
  // it once. Readers of other formats clear it on bad data too.
  uint8_t ok = 1;

  // --- State ---
  uint8_t kind() const { return kind_; }
  bool is() const { return kind_ != FILE_NONE; }
  bool writable() const { return writable_; }
  int64_t pos() const { return pos_; }
  int64_t size() const { return size_; }
  int64_t left() const { return size_ - pos_; }
  bool end() const { return pos_ >= size_; }
  int64_t fullSize() const { return full_size_; }
  int64_t offset() const { return offset_; }
  Cipher* cipher() const { return cipher_; }
  int cipherOffset() const { return cipher_offset_; }
  int bufferSize() const { return buf_size_; }
  // Bytes already read ahead of the position (OS reads and streams; 0 for others).
  int buffered() const { return kind_ == FILE_OS_READ || kind_ == FILE_STREAM ? buf_len_ : 0; }
  const Pak* pak() const { return pak_; }
  const uint8_t* memData() const { return kind_ == FILE_MEM ? mem_ : nullptr; }  // the whole block
  int64_t memUsage() const;

  // --- Reading and writing ---
  int getSome(void* dest, int n);  // null dest skips n bytes
  bool get(void* dest, int n);     // short read: rest zero-filled, ok cleared
  bool getNoZero(void* dest, int n);
  int putSome(const void* src, int n);  // null src writes zeros
  bool put(const void* src, int n);
  bool flush();
  bool discardBuffer(bool flush);

  // Scalars and plain records, raw at their natural width.
  template <typename T>
    requires(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>)
  bool get(T& value) { return get(&value, int(sizeof(T))); }
  template <typename T>
    requires(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>)
  bool put(const T& value) { return put(&value, int(sizeof(T))); }
  template <typename T>
    requires(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>)
  T getT() { T value; get(&value, int(sizeof(T))); return value; }

  // --- Seeking, size, windows ---
  bool pos(int64_t p);
  bool size(int64_t n);
  File& limit(int64_t& saved_size, int64_t& saved_pos, int64_t new_size);
  File& unlimit(int64_t& saved_size, int64_t& saved_pos);
  File& cipher(Cipher* cipher);
  File& cipherOffset(int offset);

  // --- Copying ---
  bool copyTo(File& dest, int64_t n = -1);
  bool copyToHashed(File& dest, SHA256& hasher, int64_t n = -1);
  bool readAll(Mems<uint8_t>& data);  // the rest of the file
  // Writes the rest of this File to name + temp_suffix, then renames it over name.
  bool copyToFile(const Str& name, const DateTime* modify_time = nullptr, Cipher* cipher = nullptr,
                  const Str& temp_suffix = EmptyStr, ReadWriteLock* lock = nullptr);

  // --- Binary encodings ---
  File& putVarUInt(uint32_t value);
  File& getVarUInt(uint32_t& value);
  uint32_t getVarUInt() { uint32_t v; getVarUInt(v); return v; }
  File& putVarULong(uint64_t value);
  File& getVarULong(uint64_t& value);
  uint64_t getVarULong() { uint64_t v; getVarULong(v); return v; }
  File& putVarInt(int32_t value);
  File& getVarInt(int32_t& value);
  int32_t getVarInt() { int32_t v; getVarInt(v); return v; }
  File& getVarIntPrev(int32_t& value);
  int32_t getVarIntPrev() { int32_t v; getVarIntPrev(v); return v; }

  File& putStr(const Str& s);
  File& putStr(const char16_t* text);
  File& putStr(const char* text);
  File& getStr(Str& s);
  File& getStr(Str8& s);
  File& getStr(char16_t* dest, int n);
  File& getStr(char* dest, int n);
  Str getStr() { Str s; getStr(s); return s; }
  File& getStrPrev(Str& s);
  File& getStrPrev(Str8& s);
  File& getStrPrev(char16_t* dest, int n);
  File& getStrPrev(char* dest, int n);
  Str getStrPrev() { Str s; getStrPrev(s); return s; }

  File& putStr32(const Str& s);
  File& getStr32(Str& s);
  File& getStr32(char16_t* dest, int n);
  Str getStr32() { Str s; getStr32(s); return s; }
  Str8 getStr8Raw32();
  Str getStr16Raw32();

  File& putUID(const UID& id);
  UID getUID();
  File& putAsset(const char16_t* text);
  Str getAsset();

  // --- For decoders reading into a FILE_STREAM owner ---
  int32_t& bufPos() { return buf_pos_; }
  int32_t& bufLen() { return buf_len_; }

 private:
  int getOSRead(uint8_t* dest, int n);
  int putOSWrite(const uint8_t* src, int n);
  int writeOut(const uint8_t* data, int n);  // straight to the descriptor; bytes written
  bool writePending();                        // the buffer's pending bytes to the descriptor
  bool seekDescriptor(int64_t p);
  bool needBuffer(int size);
  bool openWriteCommon(const Str& name, Cipher* cipher, bool append);
  void decipher(void* data, int size, int64_t at);
  template <typename Target> File& readStr(Target& target, bool prev);
  template <typename Unit> File& readStrBuffer(Unit* dest, int n, bool prev);
  bool copyChunks(File& dest, int64_t n, SHA256* hasher);
  void swapState(File& other);  // every field, buffers and sources included
  bool reuseArchiveDescriptor(const Pak& pak, int64_t at, uint32_t stored_size);

  uint8_t kind_ = FILE_NONE;
  uint8_t writable_ = 0;
  int32_t buf_pos_ = 0;
  int32_t buf_len_ = 0;
  int32_t buf_size_ = 0;
  int32_t cipher_offset_ = 0;
  int64_t offset_ = 0;
  int64_t pos_ = 0;
  int64_t size_ = 0;
  int64_t full_size_ = 0;
  const Pak* pak_ = nullptr;
  Cipher* cipher_ = nullptr;
  uint8_t* buffer_ = nullptr;
  union {
    int fd_;
    struct {
      uint8_t* mem_;
      uint8_t owns_mem_;
    };
    Memb<uint8_t> blocks_;
    struct {
      FileStream* stream_;
      uint8_t* stream_data_;
    };
  };
};

}  // namespace OV
