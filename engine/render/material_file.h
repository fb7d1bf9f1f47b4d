// The "MTRL" file: magic, a variable-length version (0 to 18), then the
// version's fields. Reading gives a plain record of the parameters and the
// five texture names, every older version already converted to the current
// meaning. The writer of version 18 is tools/gamedata's.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/math/vec.h"
#include "engine/math/vec4.h"

namespace OV {

class File;

inline constexpr uint32_t MaterialMagic = 0x4C52544D;  // "MTRL"
inline constexpr uint32_t MaterialVersion = 18;
// Names are read into 1024 UTF-16 units with their terminator.
inline constexpr int MaterialNameMax = 1023;

enum MaterialMap : uint8_t { MAP_COLOR, MAP_NORMAL, MAP_EXTRA, MAP_DETAIL, MAP_EMISSIVE, MaterialMapCount };

struct MaterialFileData {
  uint8_t cull = 1, lodDetail = 0, technique = 0;
  Vec4 color{1, 1, 1, 1};
  Vec emissive{0, 0, 0};
  float emissiveGlow = 0, roughMul = 0, roughAdd = 1, reflectMul = 0.96f, reflectAdd = 0.04f, glow = 0, normal = 0,
        bump = 0, detailPower = 0.3f, textureScale = 4, uvScale = 1;
  Str maps[MaterialMapCount];
  float extraParams[10] = {0, 0.8f, 0.2f, 0.34f, 0.1f, 0.25f, 0.5f, 0.5f, 1, 0.5f};
};

// f at the magic. False on a wrong magic, an unknown version, a name over
// MaterialNameMax units or a file that ends early; out then holds what was read.
bool ReadMaterialFile(File& f, MaterialFileData& out);

// Whether a texture name may be requested beside a material in folder: not
// absolute, and no ".." that climbs above the data root.
bool MaterialTextureNameAllowed(const Str& folder, const Str& name);

}  // namespace OV
