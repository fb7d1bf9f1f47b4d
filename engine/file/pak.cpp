// Pak archives: the table layouts of versions 0 to 6, their conversion into
// PakFile records, the table rules, and lookups by path.
//
// Map: record layouts | reading the tables | load, loadMem, open | find
#include "engine/file/pak.h"

#include <algorithm>

#include "engine/base/mem.h"
#include "engine/base/text.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/misc/path.h"

namespace OV {
namespace {

// --- Record layouts ---

// Where each field of an entry record lies; -1 when the version lacks it.
struct RecordLayout {
  int size;
  int flags, compression, name, parent, first_child, children, offset, size_field, stored_size, data_hash, time;
  bool offset64;  // version 0 keeps a 32-bit data position instead
  bool old_flags;
  bool time7;     // 7-byte date instead of the 12-byte one
};

constexpr RecordLayout Layouts[] = {
    //  size flags comp name parent first children offset size stored hash time  off64  old   time7
    {36, -1, -1, 0, 4, 8, 12, 16, 20, 20, -1, 24, false, false, false},  // version 0
    {48, 0, -1, 4, 8, 12, 16, 20, 28, 28, -1, 36, true, true, false},    // version 1
    {52, 0, -1, 4, 8, 12, 16, 20, 28, 32, -1, 40, true, true, false},    // version 2
    {49, 0, -1, 1, 5, 9, 13, 17, 25, 29, -1, 37, true, true, false},     // version 3
    {45, 0, 1, 2, 6, 10, 14, 18, 26, 30, -1, 38, true, false, true},     // version 4
    {45, 0, 1, 2, 6, 10, 14, 18, 26, 30, -1, 38, true, false, true},     // version 5
    {45, 0, 1, 2, 6, 10, 14, 18, 26, 30, 34, 38, true, false, true},     // version 6
};

constexpr int MaxCompression = 9;
constexpr int64_t MaxOffset = int64_t(1) << 62;

template <typename T> T ReadLE(const uint8_t* p) {
  T v;
  Copy(&v, p, int64_t(sizeof(T)));
  return v;
}

// Old flag bits: 1 removed, 2 directory, 4 link; bits 0 and 3 mean nothing now.
uint8_t FromOldFlags(uint8_t old) {
  uint8_t flags = 0;
  if (old & 2) flags |= PF_REMOVED;
  if (old & 4) flags |= PF_STD_DIR;
  if (old & 16) flags |= PF_STD_LINK;
  return flags;
}

DateTime ReadTime(const uint8_t* p, bool time7) {
  DateTime t;
  t.second = p[0];
  t.minute = p[1];
  t.hour = p[2];
  t.day = p[3];
  t.month = p[4];
  t.year = time7 ? int16_t(ReadLE<uint16_t>(p + 5)) : int16_t(ReadLE<int32_t>(p + 8));
  return t;
}

int32_t ClampCount(uint32_t n) { return int32_t(n) < 0 ? 0 : int32_t(n); }

int32_t ReadU32Count(File& f) {
  uint32_t n = 0;
  f.get(n);
  return ClampCount(n);
}

int32_t ReadVarCount(File& f) { return ClampCount(f.getVarUInt()); }

// A name is one path component: never "." or "..", never with a separator,
// so no lookup and no extraction can climb out of the archive's tree.
bool SafeName(const char16_t* name) {
  if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) return false;
  for (; *name; name++)
    if (IsSeparator(*name)) return false;
  return true;
}

int ComparePakName(const char16_t* a, const char16_t* b) { return Compare(a, b, false); }

}  // namespace

// --- Reading the tables ---

PakLoadResult Pak::loadTables(File& f, int version) {
  const RecordLayout& layout = Layouts[version];
  bool var_counts = version >= 4;
  int32_t roots = 0, count = 0, names = 0;
  uint32_t header_data_pos = 0;

  auto read_names = [&]() -> bool {
    names = var_counts ? ReadVarCount(f) : ReadU32Count(f);
    // A count the rest of the source cannot hold is damage, not a reason to
    // allocate what it asks for.
    if (!f.ok || int64_t(names) * 2 > std::min<int64_t>(f.left(), INT32_MAX)) return false;
    names_.setNumDiscard(names);
    return f.get(names_.data(), names * 2);
  };

  if (version <= 1) {
    roots = ReadU32Count(f);
    count = ReadU32Count(f);
    if (version == 0) {
      f.get(header_data_pos);
      f.getSome(nullptr, 4);
    }
    if (!read_names()) return PAK_LOAD_CORRUPTED;
  } else {
    roots = var_counts ? ReadVarCount(f) : ReadU32Count(f);
    if (!read_names()) return PAK_LOAD_CORRUPTED;
    count = var_counts ? ReadVarCount(f) : ReadU32Count(f);
  }
  if (!f.ok || int64_t(count) * layout.size > std::min<int64_t>(f.left(), INT32_MAX)) return PAK_LOAD_CORRUPTED;

  Mems<uint8_t> records;
  records.setNumDiscard(count * layout.size);
  if (!f.get(records.data(), records.elms()) || !f.ok) return PAK_LOAD_CORRUPTED;

  // Name indexes are checked with the other rules, after the old headers.
  Mems<int32_t> name_index;
  name_index.setNumDiscard(count);
  files_.setNum(count);
  for (int i = 0; i < count; i++) {
    const uint8_t* r = records.data() + int64_t(i) * layout.size;
    PakFile& e = files_[i];
    name_index[i] = ReadLE<int32_t>(r + layout.name);
    e.parent = ReadLE<int32_t>(r + layout.parent);
    e.first_child = ReadLE<int32_t>(r + layout.first_child);
    e.children = ReadLE<int32_t>(r + layout.children);
    e.offset = layout.offset64 ? ReadLE<int64_t>(r + layout.offset)
                               : int64_t(ReadLE<uint32_t>(r + layout.offset)) - int64_t(header_data_pos);
    e.size = ReadLE<uint32_t>(r + layout.size_field);
    e.stored_size = ReadLE<uint32_t>(r + layout.stored_size);
    if (layout.data_hash >= 0) e.data_hash = ReadLE<uint32_t>(r + layout.data_hash);
    e.modify_time = ReadTime(r + layout.time, layout.time7);
    if (layout.flags < 0) e.flags = e.children > 0 ? PF_STD_DIR : 0;
    else e.flags = layout.old_flags ? FromOldFlags(r[layout.flags]) : uint8_t(r[layout.flags] & 7);
    e.compression = layout.compression >= 0 ? r[layout.compression] : 0;
  }
  roots_ = roots;

  if (version <= 4) {
    data_base_ = f.offset() + f.pos();
    cipher_base_ = int32_t(f.pos() + f.cipherOffset());
  }

  if (version <= 3) {
    PakLoadResult fixed = fixOldCompression(f, version);
    if (fixed != PAK_LOAD_OK) return fixed;
  }

  // --- Table rules ---
  if (roots_ > count) return PAK_LOAD_CORRUPTED;
  if (count > 0 && (names <= 0 || names_.last() != 0)) return PAK_LOAD_CORRUPTED;
  for (int i = 0; i < count; i++) {
    PakFile& e = files_[i];
    int32_t n = name_index[i];
    if (n < 0 || n >= names) return PAK_LOAD_CORRUPTED;
    e.name = names_.data() + n;
    if (i < roots_ ? e.parent != -1 : (e.parent < -1 || e.parent >= i)) return PAK_LOAD_CORRUPTED;
    if (e.children < 0) return PAK_LOAD_CORRUPTED;
    if (e.children > 0 && (e.first_child <= i || int64_t(e.first_child) + e.children > count)) return PAK_LOAD_CORRUPTED;
    if (e.compression > MaxCompression || e.offset > MaxOffset) return PAK_LOAD_CORRUPTED;
    if (!SafeName(e.name)) return PAK_LOAD_CORRUPTED;
  }
  // Every child names its directory as parent, so the entries form one tree:
  // ranges that overlap would make a merged tree grow without bound.
  for (int i = 0; i < count; i++) {
    const PakFile& e = files_[i];
    for (int c = 0; c < e.children; c++)
      if (files_[e.first_child + c].parent != i) return PAK_LOAD_CORRUPTED;
  }
  return PAK_LOAD_OK;
}

// Versions 2 and 3 put a compression header of the older layouts in front of
// the data of an entry whose size and stored size differ.
PakLoadResult Pak::fixOldCompression(File& f, int version) {
  int64_t saved = f.pos();
  PakLoadResult result = PAK_LOAD_OK;
  for (PakFile& e : files_) {
    if (e.size == e.stored_size) continue;
    // Per-entry cipher positions restart at the entry, not at its header.
    if (f.cipher() && version >= 3) {
      result = PAK_LOAD_UNSUPPORTED;
      break;
    }
    // The table rules run after this, so a hostile offset is refused here,
    // before it takes part in any sum.
    if (e.offset < 0 || e.offset > MaxOffset) {
      result = PAK_LOAD_CORRUPTED;
      break;
    }
    int64_t at = data_base_ - f.offset() + e.offset;
    uint8_t type = 0;
    int64_t compressed = 0, size = 0;
    if (!f.pos(at) || !GetCompressHeader(f, type, compressed, size) || compressed < 0 || compressed > UINT32_MAX ||
        size < 0 || size > UINT32_MAX) {
      result = PAK_LOAD_UNSUPPORTED;
      break;
    }
    e.compression = type;
    e.stored_size = uint32_t(compressed);
    e.size = uint32_t(size);
    e.offset += f.pos() - at;
  }
  f.pos(saved);
  f.ok = 1;
  return result;
}

// --- Loading ---

PakLoadResult Pak::load(File& f, int64_t* data_end, int64_t* source_size, Memc<PakRange>* used) {
  del();
  int64_t magic_pos = f.pos();
  data_base_ = f.offset() + magic_pos;
  cipher_base_ = int32_t(magic_pos + f.cipherOffset());

  uint8_t magic[4];
  if (!f.get(magic, 4) || magic[0] != 'P' || magic[1] != 'A' || magic[2] != 'K' || (magic[3] | 1) != 1) {
    del();
    return PAK_LOAD_NOT_PAK;
  }
  uint32_t version = f.getVarUInt();
  if (!f.ok) {
    del();
    return PAK_LOAD_CORRUPTED;
  }
  if (version > MaxVersion) {
    del();
    return PAK_LOAD_UNSUPPORTED;
  }
  int64_t header_end = f.pos();
  int64_t tables_start = magic_pos;
  if (version >= 5) {
    uint64_t t = 0;
    if (!f.get(t)) {
      del();
      return PAK_LOAD_CORRUPTED;
    }
    header_end = f.pos();
    if (t > uint64_t(f.size()) || !f.pos(f.pos() + int64_t(t))) {
      del();
      return PAK_LOAD_CORRUPTED;
    }
    tables_start = f.pos();
  }
  PakLoadResult result = loadTables(f, int(version));
  if (result != PAK_LOAD_OK) {
    del();
    return result;
  }
  int64_t tables_end = f.pos();

  per_file_cipher_ = version >= 3;
  source_kind_ = f.kind();
  cipher_ = f.cipher();
  if (!cipher_) per_file_cipher_ = true;
  if (source_kind_ == FILE_MEM) {
    memory_ = f.memData();
    memory_size_ = f.offset() + f.fullSize();
  }

  int64_t base = data_base_ - f.offset();
  int64_t end = 0;
  for (const PakFile& e : files_) end = std::max(end, base + e.offset + int64_t(e.stored_size));
  if (data_end) *data_end = end;
  if (source_size) *source_size = f.size();
  if (used) {
    bool apart = version >= 5;
    usedRanges(*used, magic_pos, apart ? header_end : -1, apart ? tables_start : magic_pos, tables_end, base);
  }
  return f.size() >= end ? PAK_LOAD_OK : PAK_LOAD_INCOMPLETE;
}

void Pak::usedRanges(Memc<PakRange>& used, int64_t magic_pos, int64_t header_end, int64_t tables_start,
                     int64_t tables_end, int64_t base) const {
  Memc<PakRange> ranges;
  // Versions 0 to 4 keep header and tables in one run from the magic; 5 and 6
  // keep the header at the magic and the tables after the data.
  if (header_end >= 0) ranges.add(PakRange{magic_pos, header_end});
  ranges.add(PakRange{tables_start, tables_end});
  for (const PakFile& e : files_)
    if (e.stored_size) ranges.add(PakRange{base + e.offset, base + e.offset + int64_t(e.stored_size)});
  ranges.sort([](const void* a, const void* b) {
    int64_t x = static_cast<const PakRange*>(a)->start, y = static_cast<const PakRange*>(b)->start;
    return x < y ? -1 : x > y;
  });
  used.clear();
  for (const PakRange& r : ranges) {
    if (used.elms() && r.start <= used.last().end) {
      used.last().end = std::max(used.last().end, r.end);
      continue;
    }
    used.add(r);
  }
}

PakLoadResult Pak::loadMem(const void* data, int size, Cipher* cipher, int64_t* data_end, int64_t* source_size,
                           Memc<PakRange>* used) {
  File f;
  if (!f.openMem(data, size, cipher)) {
    del();
    return PAK_LOAD_NOT_PAK;
  }
  return load(f, data_end, source_size, used);
}

PakLoadResult Pak::open(const Str& name, Cipher* cipher, int64_t offset, int64_t* data_end, int64_t* source_size,
                        Memc<PakRange>* used) {
  del();
  File f;
  bool processed = false;
  if (!f.openReadEx(name, cipher, processed, false)) return PAK_LOAD_NOT_FOUND;

  if (processed) {
    // The content was decoded (or re-ciphered) into memory: the archive inside
    // is read through the cipher from there.
    f.cipher(nullptr);
    Mems<uint8_t> content;
    int64_t size = f.size();
    if (!f.readAll(content) || content.elms() != size) return PAK_LOAD_NOT_PAK;
    f.close();
    PakLoadResult result = loadMem(content.data(), content.elms(), cipher, data_end, source_size, used);
    static_assert(IsRelocatable<Mems<uint8_t>>);
    if (result == PAK_LOAD_OK || result == PAK_LOAD_INCOMPLETE) Swap(&owned_data_, &content, sizeof(content));
    return result;
  }

  if (offset) {
    if (!f.pos(offset)) return PAK_LOAD_NOT_FOUND;
    f.cipherOffset(int(-offset));
  }
  PakLoadResult result = load(f, data_end, source_size, used);
  if (result != PAK_LOAD_OK && result != PAK_LOAD_INCOMPLETE) return result;

  if (const Pak* outer = f.pak()) {
    // The entry's File already views the outer block; memory_size_ stays the
    // end of this entry, so an inner entry never reads the outer's other data.
    name_ = outer->name_;
    if (outer->memory_) memory_ = outer->memory_;
  } else {
    Str full = name;
    if (!IsAbsolutePath(name.text()) && !SystemPathExists(name) && DataPath().is()) full = DataPath() + name;
    name_ = NormalizePath(MakeFullPath(full, 0));
  }
  if (!cipher && f.cipher()) per_file_cipher_ = false;
  return result;
}

Pak& Pak::del() {
  roots_ = 0;
  data_base_ = 0;
  owned_data_.del();
  names_.del();
  files_.del();
  per_file_cipher_ = true;
  source_kind_ = 0;
  cipher_base_ = 0;
  cipher_ = nullptr;
  name_.del();
  memory_ = nullptr;
  memory_size_ = 0;
  return *this;
}

int Pak::fileIndex(const PakFile* file) const {
  if (!file || file < files_.begin() || file >= files_.end()) return -1;
  return int(file - files_.begin());
}

// --- Lookup ---

const PakFile* Pak::find(const char16_t* path, bool include_removed) const {
  if (!path || !*path || roots_ <= 0) return nullptr;
  int first = 0, count = roots_;
  char16_t part[MaxNameUnits];
  for (;;) {
    int n = 0;
    for (; path[n] && !IsSeparator(path[n]); n++)
      if (n >= MaxNameUnits - 1) return nullptr;
    Copy(part, path, int64_t(n) * 2);
    part[n] = 0;
    path += n;
    if (*path) path++;

    int lo = first, hi = first + count;
    const PakFile* found = nullptr;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      int c = ComparePakName(part, files_[mid].name);
      if (c == 0) {
        found = &files_[mid];
        break;
      }
      if (c < 0) hi = mid;
      else lo = mid + 1;
    }
    if (!found) return nullptr;
    if (!*path) return found->removed() && !include_removed ? nullptr : found;
    first = found->first_child;
    count = found->children;
  }
}

}  // namespace OV
