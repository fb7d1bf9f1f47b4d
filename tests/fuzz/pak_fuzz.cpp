// Pak archives from memory: the tables of every version, then every entry
// opened and read, decompressed as a reader would.
#include <cstdint>

#include "engine/file/file.h"
#include "engine/file/pak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::Pak pak;
  OV::PakLoadResult r = pak.loadMem(data, int(size));
  if (r != OV::PAK_LOAD_OK && r != OV::PAK_LOAD_INCOMPLETE) return 0;
  for (int i = 0; i < pak.totalFiles() && i < 64; i++) {
    OV::File f;
    if (!f.openPakEntryDecompressed(pak.file(i), pak)) continue;
    uint8_t buffer[4096];
    while (f.getSome(buffer, int(sizeof(buffer))) > 0) {
    }
  }
  return 0;
}
