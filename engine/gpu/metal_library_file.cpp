/*
 * Writes and parses the container of SPIR-V modules, with reader and writer keeping the same field
 * order. The reader checks each count against the bytes left before it allocates.
 */
#include "engine/gpu/metal_library_file.h"

#include <cstring>

#include "engine/base/text.h"
#include "engine/file/file.h"

namespace OV {

const MetalLibraryEntry* MetalLibraryFile::find(const char* name) const {
  for (const MetalLibraryEntry& e : entries)
    if (!Compare(e.name.text(), name, true)) return &e;
  return nullptr;
}

bool MetalWriteLibraryFile(File& f, const MetalLibraryFile& library) {
  f.put(MetalLibraryFile::Magic, 4);
  f.put(MetalLibraryFile::Version);
  f.put(uint32_t(library.entries.size()));
  for (const MetalLibraryEntry& e : library.entries) {
    f.putStr(e.name.text());
    f.put(e.stage);
    f.put(uint32_t(e.words.size()));
    f.put(e.words.data(), int(e.words.size() * 4));
  }
  return f.ok;
}

// On false the library may hold some entries already parsed, so callers must use it only after
// true.
bool MetalReadLibraryFile(std::span<const uint8_t> bytes, MetalLibraryFile& library) {
  library.entries.clear();
  File f(bytes.data(), int(bytes.size()));
  char magic[4] = {};
  uint32_t version = 0, count = 0;
  f.get(magic, 4);
  f.get(version);
  f.get(count);
  if (!f.ok || std::memcmp(magic, MetalLibraryFile::Magic, 4) || version != MetalLibraryFile::Version) return false;
  // Each entry takes at least 10 bytes: a count past that cannot be real.
  if (count > uint64_t(f.left()) / 10) return false;
  library.entries.resize(count);
  for (MetalLibraryEntry& e : library.entries) {
    uint32_t words = 0;
    f.getStr(e.name);
    f.get(e.stage);
    f.get(words);
    // The word bound also keeps the byte count below within int: with 100 bytes left, at most 25
    // words pass. Refusing zero words makes the look at words[0] valid.
    if (!f.ok || e.stage > METAL_STAGE_COMPUTE || words == 0 || words > uint64_t(f.left()) / 4) return false;
    e.words.resize(words);
    f.get(e.words.data(), int(words * 4));
    if (e.words[0] != MetalLibraryFile::SpirvMagic) return false;
  }
  return f.ok && f.end();
}

}  // namespace OV
