// The prepared-stage record, read for variant 0 and for the variant its last
// byte names, and written back and read again when it was whole.
#include <cstdint>

#include "engine/file/file.h"
#include "engine/gpu/metal_stage_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  for (uint8_t variant : {uint8_t(0), uint8_t(size ? data[size - 1] : 0)}) {
    OV::File f(data, int(size));
    OV::MetalStageFile stage;
    if (OV::MetalReadStageFile(f, variant, stage) != OV::MetalStageRead::Ok) continue;
    OV::File out;
    out.openWriteMemBlocks(4096);
    if (!OV::MetalWriteStageFile(out, stage)) __builtin_trap();
    out.pos(0);
    OV::MetalStageFile again;
    if (OV::MetalReadStageFile(out, variant, again) != OV::MetalStageRead::Ok) __builtin_trap();
  }
  return 0;
}
