// Material files: arbitrary bytes read as one, each name held against the
// folder rules, and a file without names loaded into a material, so the
// values a damaged file gives go through validate as a load takes them.
#include <cstdint>

#include "engine/file/file.h"
#include "engine/render/material.h"
#include "engine/render/material_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::MaterialFileData d;
  OV::File f(data, int(size));
  const bool ok = OV::ReadMaterialFile(f, d);
  bool named = false;
  for (const OV::Str& name : d.maps) {
    named |= name.is();
    for (const char* folder : {"", "Mat/", "/data/Mat/"}) OV::MaterialTextureNameAllowed(OV::Str(folder), name);
  }
  if (!ok || named) return 0;  // a name would go to the image cache, whose misses end the program
  OV::File again(data, int(size));
  OV::Material m;
  m.load(again, OV::Str("Mat/"));
  return 0;
}
