// The library file a prepared stage names ("<library>.metallib"): a container
// of SPIR-V modules, one entry per function. All integers little-endian:
//   magic "SPVL", uint32 version 1, uint32 entry count, then per entry:
//   name (Str8), uint8 stage (0 vertex, 1 hull, 2 domain, 3 pixel, 4 compute),
//   uint32 word count, that many SPIR-V words.
// Beside it, "<library>.sha256" holds the 32 raw bytes of the file's SHA-256.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/str.h"

namespace OV {

class File;

enum METAL_STAGE_KIND : uint8_t {
  METAL_STAGE_VERTEX = 0,
  METAL_STAGE_HULL = 1,
  METAL_STAGE_DOMAIN = 2,
  METAL_STAGE_PIXEL = 3,
  METAL_STAGE_COMPUTE = 4,
};

struct MetalLibraryEntry {
  Str8 name;
  uint8_t stage = METAL_STAGE_VERTEX;
  std::vector<uint32_t> words;
};

struct MetalLibraryFile {
  static constexpr char Magic[4] = {'S', 'P', 'V', 'L'};
  static constexpr uint32_t Version = 1;
  static constexpr uint32_t SpirvMagic = 0x07230203;
  std::vector<MetalLibraryEntry> entries;

  const MetalLibraryEntry* find(const char* name) const;  // case-sensitive, as entry points are
};

bool MetalWriteLibraryFile(File& f, const MetalLibraryFile& library);
// The whole file; false on a wrong magic or version, a stage above 4, a module
// that does not start with the SPIR-V magic, a short file or bytes after the last entry.
bool MetalReadLibraryFile(std::span<const uint8_t> bytes, MetalLibraryFile& library);

}  // namespace OV
