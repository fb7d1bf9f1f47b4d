// Pak: one read-only archive, a tree of named entries (files, directories and
// links) with their data, optionally compressed per entry and enciphered as a
// whole. Loads every format version (0 to 6) from a File, a memory block or a
// file by name, validates the tables and finds entries by path. Opening an
// entry's bytes is the File's work (File::openPakEntry).
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/memc.h"
#include "engine/memory/mems.h"
#include "engine/misc/date_time.h"

namespace OV {

class Cipher;
class File;

enum PAK_FILE_FLAG : uint8_t {
  PF_REMOVED = 1,  // hides same-named entries of earlier archives in a PakSet
  PF_STD_DIR = 2,
  PF_STD_LINK = 4,
};

enum PakLoadResult : uint8_t {
  PAK_LOAD_NOT_FOUND = 0,    // the file could not be opened (Pak::open only)
  PAK_LOAD_NOT_PAK = 1,      // wrong magic
  PAK_LOAD_UNSUPPORTED = 2,  // unknown version, or old compression headers that cannot be read
  PAK_LOAD_CORRUPTED = 3,    // a table cannot be read or breaks a table rule
  PAK_LOAD_INCOMPLETE = 4,   // loaded, but the source ends before the furthest entry data
  PAK_LOAD_OK = 5,
};

struct PakFile {
  const char16_t* name = nullptr;  // into the archive's name table
  uint8_t flags = 0;               // PAK_FILE_FLAG
  uint8_t compression = 0;         // compression type of the data, 0 none
  int32_t parent = -1;
  int32_t first_child = 0;
  int32_t children = 0;
  int64_t offset = 0;  // from the archive's data base
  uint32_t size = 0;   // after decompression
  uint32_t stored_size = 0;
  uint32_t data_hash = 0;  // stored only (version 6)
  DateTime modify_time;

  bool removed() const { return flags & PF_REMOVED; }
  bool dir() const { return flags & PF_STD_DIR; }
  bool link() const { return flags & PF_STD_LINK; }
};

// A byte range [start, end) of the source occupied by tables or entry data.
struct PakRange {
  int64_t start = 0;
  int64_t end = 0;
};

class Pak {
 public:
  static constexpr int MaxVersion = 6;
  static constexpr int MaxNameUnits = 1024;  // a path component must be shorter

  Pak() = default;
  ~Pak() { del(); }
  Pak(const Pak&) = delete;
  Pak& operator=(const Pak&) = delete;

  // f is positioned at the magic. Optional outputs: the largest data end,
  // the source's size, the ranges the archive occupies (sorted, touching joined).
  PakLoadResult load(File& f, int64_t* data_end = nullptr, int64_t* source_size = nullptr,
                     Memc<PakRange>* used = nullptr);
  // Reads the block in place; on results 4 and 5 the Pak refers to it.
  PakLoadResult loadMem(const void* data, int size, Cipher* cipher = nullptr, int64_t* data_end = nullptr,
                        int64_t* source_size = nullptr, Memc<PakRange>* used = nullptr);
  PakLoadResult open(const Str& name, Cipher* cipher = nullptr, int64_t offset = 0, int64_t* data_end = nullptr,
                     int64_t* source_size = nullptr, Memc<PakRange>* used = nullptr);
  Pak& del();

  // Separators '/' and '\' are equal, names compare case-insensitively.
  const PakFile* find(const char16_t* path, bool include_removed = false) const;

  // --- State ---
  int roots() const { return roots_; }
  int totalFiles() const { return files_.elms(); }
  const PakFile& file(int i) const { return files_[i]; }
  const PakFile* files() const { return files_.data(); }
  int64_t dataBase() const { return data_base_; }
  int32_t cipherBase() const { return cipher_base_; }
  bool perFileCipher() const { return per_file_cipher_; }
  uint8_t sourceKind() const { return source_kind_; }
  Cipher* cipher() const { return cipher_; }
  const Str& name() const { return name_; }
  const uint8_t* memory() const { return memory_; }
  int64_t memorySize() const { return memory_size_; }
  int fileIndex(const PakFile* file) const;  // -1 when not an entry of this archive

 private:
  PakLoadResult loadTables(File& f, int version);
  PakLoadResult fixOldCompression(File& f, int version);
  void usedRanges(Memc<PakRange>& used, int64_t magic_pos, int64_t header_end, int64_t tables_start,
                  int64_t tables_end, int64_t base) const;

  int32_t roots_ = 0;
  int64_t data_base_ = 0;
  Mems<uint8_t> owned_data_;  // the whole archive when it came from a compressed file
  Mems<char16_t> names_;
  Mems<PakFile> files_;
  bool per_file_cipher_ = true;
  uint8_t source_kind_ = 0;  // FILE_OS_READ or FILE_MEM
  int32_t cipher_base_ = 0;
  Cipher* cipher_ = nullptr;
  Str name_;
  const uint8_t* memory_ = nullptr;
  int64_t memory_size_ = 0;  // bytes of memory_, so entries never read past it

  // A PakSet moves its archives as bytes; every member must allow that.
  static_assert(IsRelocatable<decltype(roots_), decltype(data_base_), decltype(owned_data_), decltype(names_),
                              decltype(files_), decltype(per_file_cipher_), decltype(source_kind_),
                              decltype(cipher_base_), decltype(cipher_), decltype(name_), decltype(memory_),
                              decltype(memory_size_)>);
};
template <> struct Relocatable<Pak> : std::true_type {};

}  // namespace OV
