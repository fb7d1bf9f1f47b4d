// The SPIR-V library container read whole: every entry it accepts holds whole
// words starting with the SPIR-V magic.
#include <cstdint>

#include "engine/gpu/metal_library_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::MetalLibraryFile library;
  if (!OV::MetalReadLibraryFile({data, size}, library)) return 0;
  for (const OV::MetalLibraryEntry& e : library.entries)
    if (e.words.empty() || e.words[0] != OV::MetalLibraryFile::SpirvMagic) __builtin_trap();
  return 0;
}
