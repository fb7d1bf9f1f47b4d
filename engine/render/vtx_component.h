// The mesh vertex components as vertex buffers and technique selection name
// them: one bit each, as stored in mesh files.
#pragma once
#include <cstdint>

namespace OV {

enum VtxComponent : uint64_t {
  VTX_POS = 0x1,
  VTX_NRM = 0x2,
  VTX_TAN = 0x4,
  VTX_BIN = 0x8,
  VTX_HLP = 0x10,  // second position
  VTX_TEX0 = 0x20,
  VTX_TEX1 = 0x40,
  VTX_TEX2 = 0x80,
  VTX_TEX3 = 0x100,
  VTX_COLOR = 0x200,
  VTX_MATERIAL = 0x400,
  VTX_MATRIX = 0x800,  // bone indices
  VTX_BLEND = 0x1000,  // bone weights
  VTX_SIZE = 0x2000,
};

}  // namespace OV
