// Dumps of GPU images for a diagnostic capture: a texture read back and
// written to the folder OV_METAL_DUMP_DIR names, as <name>.ovfi, with the
// stencil plane of a depth-stencil texture beside it as <name>.ovsi. The
// render code names its dumps ("water-under-before", ...); each is logged as
// "METAL_IMAGE name=..." before the read and "METAL_IMAGE_WRITTEN name=..."
// once written.
//
// Both files: "OVFI" or "OVSI" | u32 version 1 | u32 width | u32 height |
// u32 image type | u32 bytes per texel | the rows, top first, packed. Depth
// planes hold the depth as the device stores it (32-bit float here).
#pragma once
#include <cstdint>

namespace OV {

struct MetalTexture;

inline constexpr uint32_t MetalDumpMagic = 0x4946564F;         // "OVFI"
inline constexpr uint32_t MetalDumpStencilMagic = 0x4953564F;  // "OVSI"
inline constexpr uint32_t MetalDumpVersion = 1;

// Nothing (false) outside a capture, without the setting or without a
// texture; an empty setting is fatal. False too when a plane cannot be read
// or written (logged). Main thread; finishes the GPU's work to read.
bool MetalDumpImage(MetalTexture* texture, const char* name);

}  // namespace OV
