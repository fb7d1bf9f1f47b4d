/*
 * Builds the names by which material shader techniques are looked up in their files. Each family
 * builder lays its feature numbers out in a fixed order and hands the array to TechName, which
 * appends them to the base word. The lookup matches whole names, so the order and the count here
 * must agree with how the techniques were named; nothing is cached or shared.
 */
#include "engine/render/tech_names.h"

namespace OV {

// A count of 0 leaves just the base. Since nothing separates the numbers, {1, 12} and {11, 2} give
// the same name, so values of one digit keep names distinct.
Str8 TechName(const char* base, const int* numbers, int count) {
  Str8 name(base);
  for (int i = 0; i < count; i++) name += int32_t(numbers[i]);
  return name;
}

Str8 DeferredTechName(int skin, int materials, int textures, int bump, int layer, int detail, int color,
                      int layer_extra, int scaled_uv, int heightmap, int light, int variant_b, int variant_flag,
                      int tesselate, int extra_output, int last) {
  const int n[] = {skin,      materials, textures,  bump,          layer,     detail,       color, layer_extra,
                   scaled_uv, heightmap, light,     variant_b,     variant_flag, tesselate, extra_output, last};
  // The array holds all 16 values either way and the count alone drops the last: -1 gives 15
  // numbers, 0 gives 16.
  return TechName("", n, last >= 0 ? 16 : 15);
}

Str8 BlendLightTechName(int skin, int color, int textures, int bump, int layer, int in_s3, int reflect,
                        int emissive, int scaled_uv, int light_mode, int bumped, int variant, int last) {
  const int n[] = {skin, color, textures, bump, layer, in_s3, reflect, emissive, scaled_uv, light_mode, bumped,
                   variant, last};
  // TechName sees a bare pointer, so the count must not exceed the array's length.
  return TechName("", n, 13);
}

Str8 BehindTechName(int skin, int color, int bump, int layer, int flag) {
  const int n[] = {skin, color, bump, layer, flag};
  return TechName("", n, 5);
}

Str8 BlendTechName(int skin, int color, int textures, int bump, int reflect, int emissive) {
  const int n[] = {skin, color, textures, bump, reflect, emissive};
  return TechName("", n, 6);
}

Str8 EmissiveTechName(int skin, int color, int emissive, int light_mode, int tesselate) {
  const int n[] = {skin, color, emissive, light_mode, tesselate};
  return TechName("", n, 5);
}

Str8 FurTechName(int skin, int size, int textured) {
  const int n[] = {skin, size, textured};
  return TechName("Soft", n, 3);
}

Str8 PositionTechName(int skin, int color, int textured_layer, int layer, int in_s6, int light_mode, int variant,
                      int tesselate, int tesselate_bump) {
  const int n[] = {skin, color, textured_layer, layer, in_s6, light_mode, variant, tesselate, tesselate_bump};
  return TechName("", n, 9);
}

Str8 SetColorTechName(int skin, int color, int layer, int tesselate) {
  const int n[] = {skin, color, layer, tesselate};
  return TechName("", n, 4);
}

Str8 OverlayTechName(int skin, int tesselate) {
  const int n[] = {skin, tesselate};
  return TechName("", n, 2);
}

Str8 MeshOverlayTechName(int a, int b, int c) {
  const int n[] = {a, b, c};
  return TechName("", n, 3);
}

}  // namespace OV
