// The Pak writer: flattens the tree (each level sorted, children contiguous,
// parents before children), compresses the entries that ask for it, then
// writes header, tables and data per version and enciphers the result.
//
// Map: flattening | records | stored data | versions | folders
#include "tools/pak/pak_writer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "engine/base/str.h"
#include "engine/base/text.h"
#include "engine/file/cipher.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/file/pak.h"
#include "engine/misc/integer.h"

namespace pak_tool {
namespace {

// --- Flattening ---

struct Flat {
  // Both pointers and indexes stay valid for one WritePak call: entry points into the caller's
  // tree, which must not change meanwhile, and parent is an index into the flat list, -1 for a
  // root.
  Flat(const Entry* e, int32_t p) : entry(e), parent(p) {}
  const Entry* entry;
  int32_t parent, first_child = 0, children = 0;
  // Counted from the start of the data block at first; from version 5 WritePak adds the block's
  // own position to it.
  int64_t offset = 0;
  uint8_t compression = 0;
  std::vector<uint8_t> stored;  // the bytes as they lie in the archive
};

bool NameLess(const Entry* a, const Entry* b) { return OV::Compare(a->name.c_str(), b->name.c_str(), false) < 0; }

// Returns pointers into level, so nothing is copied. The stable sort keeps entries that compare
// equal in the order they were given.
std::vector<const Entry*> Sorted(const std::vector<Entry>& level) {
  std::vector<const Entry*> out;
  for (const Entry& e : level) out.push_back(&e);
  std::stable_sort(out.begin(), out.end(), NameLess);
  return out;
}

// Breadth first, with the growing list as its own queue. Roots b and a, where a holds d and c,
// give a, b, c, d: a gets first_child 2 and children 2, and c and d get parent 0.
std::vector<Flat> Flatten(const std::vector<Entry>& roots) {
  std::vector<Flat> flat;
  for (const Entry* e : Sorted(roots)) flat.emplace_back(e, -1);
  for (size_t i = 0; i < flat.size(); i++) {
    // The pointer is copied out and flat is indexed afresh below, because emplace_back may move
    // the list and leave a reference to flat[i] dangling.
    const Entry* e = flat[i].entry;
    if (e->children.empty()) continue;
    // Taken before the children are appended, so it is the index the first of them will get. A
    // childless entry keeps 0 here, and its count of 0 tells the two cases apart.
    flat[i].first_child = int32_t(flat.size());
    flat[i].children = int32_t(e->children.size());
    for (const Entry* c : Sorted(e->children)) flat.emplace_back(c, int32_t(i));
  }
  return flat;
}

// --- Records ---

class Out {
 public:
  std::vector<uint8_t> bytes;
  void raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  // Writes the value's own memory, so the byte order is the host's and the width is that of T. The
  // casts at the calls fix the width of a field; dropping one can change the format.
  template <typename T> void put(T v) { raw(&v, sizeof(T)); }
  // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
  // The loop runs at least once, so 0 still takes one byte.
  void var(uint64_t v) {
    do {
      uint8_t b = uint8_t(v & 0x7F);
      v >>= 7;
      if (v) b |= 0x80;
      bytes.push_back(b);
    } while (v);
  }
  int64_t pos() const { return int64_t(bytes.size()); }
};

// Versions 1 to 3 use other bit positions, so the flags are translated here; PutRecord writes
// later versions' flags directly, masked to three bits.
uint8_t OldFlags(uint8_t flags) {
  uint8_t old = 0;
  if (flags & OV::PF_REMOVED) old |= 2;
  if (flags & OV::PF_STD_DIR) old |= 4;
  if (flags & OV::PF_STD_LINK) old |= 16;
  return old;
}

// Takes 7 bytes with time7 and 12 without (5 parts, 3 of padding, a 4-byte year). RecordSizes
// counts on both widths.
void PutTime(Out& o, const OV::DateTime& t, bool time7) {
  uint8_t parts[5] = {t.second, t.minute, t.hour, t.day, t.month};
  o.raw(parts, 5);
  if (time7) {
    o.put(uint16_t(t.year));
    return;
  }
  uint8_t unused[3] = {};
  o.raw(unused, 3);
  o.put(int32_t(t.year));
}

// Writes one fixed-width record. A field added, dropped or resized in a case must be matched in
// RecordSizes, since version 0 computes its data position from that table before the records
// exist.
void PutRecord(Out& o, int version, const Flat& f, int32_t name, uint32_t header_data_pos) {
  const Entry& e = *f.entry;
  // A folder is marked as one by having children, even when the caller left its flags at 0.
  uint8_t flags = uint8_t(e.flags | (f.children ? OV::PF_STD_DIR : 0));
  uint32_t size = uint32_t(e.data.size());
  uint32_t stored = uint32_t(f.stored.size());
  switch (version) {
    case 0:
      o.put(name), o.put(f.parent), o.put(f.first_child), o.put(f.children);
      // The one version with absolute positions: with data starting at 65, an entry at offset 10
      // records 75.
      o.put(uint32_t(header_data_pos + f.offset)), o.put(size);
      PutTime(o, e.time, false);
      return;
    case 1:
    case 2: {
      uint8_t head[4] = {OldFlags(flags), 0, 0, 0};
      o.raw(head, 4);
      o.put(name), o.put(f.parent), o.put(f.first_child), o.put(f.children), o.put(int64_t(f.offset));
      // Version 1 has a single size field and version 2 has two, the unpacked size first.
      // MakeStored leaves version 1 data plain, so both sizes are equal there.
      o.put(version == 2 ? size : stored);
      if (version == 2) o.put(stored);
      o.put(uint32_t(0));
      PutTime(o, e.time, false);
      return;
    }
    case 3:
      o.put(OldFlags(flags));
      o.put(name), o.put(f.parent), o.put(f.first_child), o.put(f.children), o.put(int64_t(f.offset)), o.put(size);
      o.put(stored), o.put(uint32_t(0));
      PutTime(o, e.time, false);
      return;
    default:
      // Records f.compression, what was really done, not what the entry asked for; the two differ
      // when compression failed.
      o.put(uint8_t(flags & 7)), o.put(f.compression);
      o.put(name), o.put(f.parent), o.put(f.first_child), o.put(f.children), o.put(int64_t(f.offset)), o.put(size);
      o.put(stored), o.put(uint32_t(0));
      PutTime(o, e.time, true);
      return;
  }
}

// Bytes per record, indexed by version, so version must be 0 to 6. Version 4 for example: 2 bytes
// of flags and compression, 16 of indexes, 8 of offset, 12 of sizes and the zero field, 7 of time,
// 45 in all.
constexpr int RecordSizes[] = {36, 48, 52, 49, 45, 45, 45};

// --- Stored data ---

// The raw stream of data in the codec; false when the codec fails.
bool CompressBytes(const std::vector<uint8_t>& data, int type, int level, std::vector<uint8_t>& out) {
  OV::File src(data.data(), int(data.size()));
  OV::File dest;
  dest.openWriteMemBlocks(65536);
  if (!OV::CompressRaw(src, dest, type, level, false) || !dest.ok) return false;
  out.resize(size_t(dest.size()));
  // The stream stands at its end after writing, so it is rewound before the bytes are read back.
  return dest.pos(0) && dest.get(out.data(), int(out.size()));
}

// The previous-layout header that versions 2 and 3 put in front of data whose
// size changes: type + 1, the size, then the compressed size in as many bytes
// as the size needs.
bool PutPrevHeader(std::vector<uint8_t>& out, int type, uint64_t size, uint64_t compressed) {
  int width = OV::ByteCount(size);
  // Data that grew past a byte boundary cannot be described: 250 bytes packed to 260 would need
  // two bytes where the size has one. The caller then stores the entry plain.
  if (OV::ByteCount(compressed) > width) return false;
  Out o;
  o.var(uint64_t(type) + 1);
  o.var(size);
  // Lowest byte first and padded to width: a size of 1000 needs two bytes, so a compressed size of
  // 100 is written as 64 00.
  for (int i = 0; i < width; i++) o.bytes.push_back(uint8_t(compressed >> (8 * i)));
  out = std::move(o.bytes);
  return true;
}

// Starts from the plain form, so each early return leaves a valid uncompressed entry. compression
// and stored must change together, or the record would describe the wrong bytes. From version 4
// the packed form is kept even if it is larger.
void MakeStored(Flat& f, int version) {
  const Entry& e = *f.entry;
  f.compression = 0;
  f.stored = e.data;
  if (!e.compression || e.data.empty() || version <= 1) return;
  std::vector<uint8_t> raw;
  if (!CompressBytes(e.data, e.compression, e.level, raw)) return;
  if (version >= 4) {
    f.compression = e.compression;
    f.stored = std::move(raw);
    return;
  }
  // The reader takes the header only when the two sizes differ.
  std::vector<uint8_t> with_header;
  if (!PutPrevHeader(with_header, e.compression, e.data.size(), raw.size())) return;
  with_header.insert(with_header.end(), raw.begin(), raw.end());
  // With equal sizes the reader would take the header for plain data, so the entry stays
  // uncompressed.
  if (with_header.size() == e.data.size()) return;
  f.compression = e.compression;
  f.stored = std::move(with_header);
}

}  // namespace

// --- Versions ---

std::vector<uint8_t> WritePak(const std::vector<Entry>& roots, int version, Layout* layout, const Options& options) {
  std::vector<Flat> flat = Flatten(roots);
  std::u16string names;
  std::vector<int32_t> name_index;
  std::vector<uint8_t> data;
  for (Flat& f : flat) {
    // Counted in 16-bit units, not bytes, with the closing zero included: "ab" and "c" start at 0
    // and 3.
    name_index.push_back(int32_t(names.size()));
    names += f.entry->name;
    names += char16_t(0);
    MakeStored(f, version);
    // Set before the bytes are appended. An entry without data gets the offset at which the next
    // one's data will start.
    f.offset = int64_t(data.size());
    data.insert(data.end(), f.stored.begin(), f.stored.end());
  }

  Out o;
  o.raw("PAK", 3);
  o.put(uint8_t(options.magic1 ? 1 : 0));
  o.var(uint64_t(version));
  int64_t data_start = 0;
  // The data comes before the tables here, led by its size in 8 bytes, which lets a reader skip to
  // the tables.
  if (version >= 5) {
    o.put(uint64_t(data.size()));
    data_start = o.pos();
    // Offsets count from the magic in these versions.
    for (Flat& f : flat) f.offset += data_start;
    o.raw(data.data(), data.size());
  }
  bool var = version >= 4;
  auto count = [&](uint32_t n) { var ? o.var(n) : o.put(n); };
  int64_t names_pos = 0;
  auto put_names = [&]() {
    count(uint32_t(names.size()));
    // Noted after the count, so it marks the first unit of the names themselves.
    names_pos = o.pos();
    o.raw(names.data(), names.size() * 2);
  };

  int record_size = RecordSizes[version];
  uint32_t n = uint32_t(flat.size());
  // Version 0 stores absolute data positions and the position they start at.
  uint32_t header_data_pos = 0;
  if (version == 0) {
    // The data position must be known before the header is written, so it is summed up: four
    // 4-byte fields (16), the name count (4), the names and the records. A single root "a" gives 5
    // + 16 + 4 + 4 = 29, plus 36, so data starts at 65.
    int64_t header_end = o.pos() + 16 + 4 + int64_t(names.size()) * 2;
    header_data_pos = uint32_t(header_end + int64_t(n) * record_size);
  }
  switch (version) {
    case 0:
      o.put(uint32_t(roots.size())), o.put(n), o.put(header_data_pos), o.put(uint32_t(0));
      put_names();
      break;
    case 1:
      o.put(uint32_t(roots.size())), o.put(n);
      put_names();
      break;
    default:
      count(uint32_t(roots.size()));
      put_names();
      count(n);
      break;
  }
  int64_t records_pos = o.pos();
  for (size_t i = 0; i < flat.size(); i++) PutRecord(o, version, flat[i], name_index[i], header_data_pos);
  if (version < 5) {
    data_start = o.pos();
    o.raw(data.data(), data.size());
  }

  if (OV::Cipher* cipher = options.cipher) {
    // The second pass needs the plain bytes, which the first has already overwritten in o.bytes;
    // hence the copy.
    std::vector<uint8_t> plain = o.bytes;
    cipher->encrypt(o.bytes.data(), plain.data(), int(plain.size()), 0);
    // From version 3 on every entry's data is enciphered from its own first byte.
    if (version >= 3) {
      // Offsets already include data_start from version 5 on, so adding it again would miss the
      // data.
      int64_t base = version >= 5 ? 0 : data_start;
      for (const Flat& f : flat) {
        if (f.stored.empty()) continue;
        size_t at = size_t(base + f.offset);
        cipher->encrypt(o.bytes.data() + at, plain.data() + at, int(f.stored.size()), 0);
      }
    }
  }

  if (layout) {
    layout->names = names_pos;
    layout->records = records_pos;
    layout->record_size = record_size;
    layout->data = data_start;
    layout->order.clear();
    layout->compression.clear();
    for (const Flat& f : flat) {
      layout->order.push_back(f.entry->name);
      layout->compression.push_back(f.compression);
    }
  }
  return o.bytes;
}

// --- Folders ---

bool LoadFolder(const std::string& folder, std::vector<Entry>& roots) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool ok = true;
  // readdir gives no particular order, which is fine because WritePak sorts each level. An entry
  // that fails is left out and turns the result false, while the rest is still loaded.
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat looks at a link itself; stat would follow it and the link branch would never be
    // reached.
    if (lstat(path.c_str(), &st) != 0) {
      ok = false;
      continue;
    }
    Entry e;
    OV::Str wide = OV::DecodeUTF8(name.c_str());
    e.name.assign(wide.text(), size_t(wide.length()));
    struct tm parts;
    time_t mtime = st.st_mtime;
    // UTC, so the same file gives the same time in whatever time zone the tool runs. tm_mon counts
    // from 0 and tm_year from 1900, hence the additions below.
    gmtime_r(&mtime, &parts);
    e.time.second = uint8_t(parts.tm_sec), e.time.minute = uint8_t(parts.tm_min), e.time.hour = uint8_t(parts.tm_hour);
    e.time.day = uint8_t(parts.tm_mday), e.time.month = uint8_t(parts.tm_mon + 1);
    e.time.year = int16_t(parts.tm_year + 1900);
    if (S_ISDIR(st.st_mode)) {
      e.flags = OV::PF_STD_DIR;
      // &= still makes the call after an earlier failure, and keeps that failure in the result.
      ok &= LoadFolder(path, e.children);
    } else if (S_ISLNK(st.st_mode)) {
      e.flags = OV::PF_STD_LINK;
      char target[4096];
      ssize_t len = readlink(path.c_str(), target, sizeof(target));
      // readlink writes no closing zero, so the length it returns is what bounds the text.
      if (len > 0) e.data.assign(target, target + len);
    } else {
      FILE* in = fopen(path.c_str(), "rb");
      if (!in) {
        ok = false;
        continue;
      }
      uint8_t buf[65536];
      for (size_t got; (got = fread(buf, 1, sizeof(buf), in)) > 0;) e.data.insert(e.data.end(), buf, buf + got);
      fclose(in);
    }
    roots.push_back(std::move(e));
  }
  closedir(dir);
  return ok;
}

}  // namespace pak_tool
