// The technique selection of a mesh part: its materials, vertex components,
// level of detail and heightmap flag, with the display's switches, condensed
// into 27 small numbers; resolve turns them into the part's techniques.
#pragma once
#include <cstdint>

#include "engine/render/vtx_component.h"

namespace OV {

class Material;
struct Shader;
struct BLST;

// The per-part technique table, in slot order.
enum MaterialTechSlot : uint8_t {
  TECH_DEFERRED,
  TECH_DEFERRED_SIMPLE,
  TECH_DEFERRED_B,
  TECH_OVERLAY,
  TECH_EMISSIVE,
  TECH_SET_COLOR,
  TECH_BEHIND,
  TECH_FUR,
  TECH_BLEND,
  TECH_POSITION,
  TECH_POSITION_B,
  TECH_NONE,
  MaterialTechSlotCount,
};

struct MaterialShaderKey {
  uint8_t valid, detail, reflect, layerExtra, scaledUv, hasUv, hasNormal, hasColor, hasSize, fur, inS1, inS2, is18,
      inS3, inS4, inS5, inS6, skin, tesselate, is16, materials, heightmap, layerMode, textures, bumpMode, emissive,
      lightMode;

  MaterialShaderKey() = default;
  MaterialShaderKey(const Material* material, uint32_t vtx_flags, int lod, bool heightmap);

  // list: up to five materials ending at the first null (null: none).
  // Allocates nothing.
  void init(const Material* const* list, uint32_t vtx_flags, int lod, bool heightmap);
  // Fills the table's slots (when given) and the blend-light set (when given).
  // A missing shader file or technique ends the program.
  void resolve(Shader* (*table)[MaterialTechSlotCount], BLST** blend_light = nullptr) const;
};
static_assert(sizeof(MaterialShaderKey) == 27);

}  // namespace OV
