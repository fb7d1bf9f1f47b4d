// Technique names of the material shaders: a base word followed by the
// decimal digits of each feature number, with no separators (1 and 12 give
// "112"). What each position means is the material technique selection's.
#pragma once
#include "engine/base/str.h"

namespace OV {

// The families: the builder, its base word, how many numbers it writes and
// the shader file whose techniques it names.
struct TechNameFamily {
  const char* builder;
  const char* base;
  int numbers;
  const char* file;
};
constexpr int TechNameFamilyCount = 10;
inline constexpr TechNameFamily TechNameFamilies[TechNameFamilyCount] = {
    {"DeferredTechName", "", 15, "Deferred"},  // and a 16th when it is 0 or more
    {"BlendLightTechName", "", 13, "Blend Light"},
    {"BehindTechName", "", 5, "Behind"},
    {"BlendTechName", "", 6, "Blend"},
    {"EmissiveTechName", "", 5, "Emissive"},
    {"FurTechName", "Soft", 3, "Fur"},
    {"PositionTechName", "", 9, "Position"},
    {"SetColorTechName", "", 4, "Set Color"},
    {"OverlayTechName", "", 2, "Overlay"},
    {"MeshOverlayTechName", "", 3, "Mesh Overlay"},
};

// The base followed by each number's digits.
Str8 TechName(const char* base, const int* numbers, int count);

// The 16th number is written only when it is 0 or more.
Str8 DeferredTechName(int skin, int materials, int textures, int bump, int layer, int detail, int color,
                      int layer_extra, int scaled_uv, int heightmap, int light, int variant_b, int variant_flag,
                      int tesselate, int extra_output, int last = -1);
// The eleven bytes of a blend-light key, then the light variant and 0.
Str8 BlendLightTechName(int skin, int color, int textures, int bump, int layer, int in_s3, int reflect,
                        int emissive, int scaled_uv, int light_mode, int bumped, int variant, int last);
Str8 BehindTechName(int skin, int color, int bump, int layer, int flag);
Str8 BlendTechName(int skin, int color, int textures, int bump, int reflect, int emissive);
Str8 EmissiveTechName(int skin, int color, int emissive, int light_mode, int tesselate);
Str8 FurTechName(int skin, int size, int textured);  // "Soft" first
Str8 PositionTechName(int skin, int color, int textured_layer, int layer, int in_s6, int light_mode, int variant,
                      int tesselate, int tesselate_bump);
Str8 SetColorTechName(int skin, int color, int layer, int tesselate);
Str8 OverlayTechName(int skin, int tesselate);
Str8 MeshOverlayTechName(int a, int b, int c);

}  // namespace OV
