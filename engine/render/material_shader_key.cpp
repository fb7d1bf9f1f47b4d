// Map: per-material values | init, in the order of its steps | the families
//      and resolve
#include "engine/render/material_shader_key.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/blend_light.h"
#include "engine/render/display.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/render/tech_names.h"

namespace OV {

namespace {

// Below this a material's strength counts as nothing, so the cheaper technique is chosen. The
// comparisons are strict, so a value equal to it still counts as off.
constexpr float Eps = 1.0f / 512;      // 0.001953125
constexpr float BumpEps = 1.0f / 8192;  // 0.0001220703125

// --- Per-material values ---
uint8_t Textures(const Material& m) { return m.colorMap ? (m.extraMap ? 2 : 1) : 0; }

// Gives 0 without normals, 1 for plain vertex normals, 2 for a normal map, 4 to 6 for a stepped
// bump and 7 when the setting is 3. The value 3 is never returned. Anything above 1 needs
// tangents, texture coordinates and a normal map together. init caps the high modes to 2 with a
// minimum, so the numeric order matters.
uint8_t BumpMode(const Material& m, uint32_t vtx) {
  if (!(vtx & VTX_NRM)) return 0;
  const int setting = D.bumpModeSetting;
  if (!(vtx & VTX_TAN) || !(vtx & VTX_TEX0) || setting == 0 || !m.normalMap) return 1;
  if (setting >= 2 && m.bump > BumpEps && m.extraMap) {
    // The step count grows with the bump strength and is held in 2 to 4: 0.01 gives ceil(1.33) = 2
    // and mode 4, 0.02 gives ceil(2.67) = 3 and mode 5, 0.05 is clamped to 4 and mode 6.
    const int n = std::clamp(int(std::ceil(m.bump * 133.33334f)), 2, 4);
    return uint8_t(setting == 3 ? 7 : n + 2);
  }
  return m.normal > Eps ? 2 : 1;
}

uint8_t Detail(const Material& m) { return m.detailPower > Eps && m.detailMap; }

// Tests the largest value the sum can take: with an extra map only a positive reflectMul and a
// negative roughMul count, as these raise it. Without the map, reflectAdd 0.04 and roughAdd 1
// leave 0.04, which is above Eps and gives 1; reflectAdd 0 would leave 0 and give 0.
uint8_t Reflect(const Material& m) {
  const float r = m.extraMap ? std::max(m.reflectMul, 0.0f) : 0.0f;
  const float q = m.extraMap ? std::min(m.roughMul, 0.0f) : 0.0f;
  return (m.reflectAdd + 1 + r - (m.roughAdd + q)) > Eps;
}

// 0 is no emission, 1 a plain colour and 2 a colour with a map. resolve relies on this order: it
// passes emissive - 1 or emissive > 1 as the map flag. Either the brightest colour channel or the
// glow is enough to turn it on.
uint8_t Emissive(const Material& m) {
  const float e = std::max(m.emissive.x, std::max(m.emissive.y, m.emissive.z));
  if (!(e > 0.000151171f) && !(m.emissiveGlow > Eps)) return 0;
  return m.emissiveMap ? 2 : 1;
}

}  // namespace

// --- init ---

MaterialShaderKey::MaterialShaderKey(const Material* material, uint32_t vtx, int lod, bool heightmap) {
  // The second entry ends the list, so init's loop stops after one material. A null material makes
  // an empty list, which init treats like no list.
  const Material* list[2] = {material, nullptr};
  init(list, vtx, lod, heightmap);
}

void MaterialShaderKey::init(const Material* const* list, uint32_t vtx, int lod, bool hm) {
  memset(this, 0, sizeof(*this));
  // 1. Something to draw with.
  if (!vtx) return;
  const Material* first = list ? list[0] : nullptr;
  if (!first) {
    if (!D.defaultMaterialSwitch) return;
    first = &MaterialDefault;
  }
  // 2. Components.
  if (hm) vtx |= (vtx & VTX_POS ? uint32_t(VTX_TEX0) : 0u) | (vtx & VTX_NRM ? uint32_t(VTX_TAN) : 0u);
  valid = 1;
  heightmap = hm;
  materials = 1;
  hasUv = (vtx & VTX_TEX0) != 0;
  hasNormal = (vtx & VTX_NRM) != 0;
  hasColor = (vtx & VTX_COLOR) != 0;
  hasSize = (vtx & VTX_SIZE) != 0;
  textures = Textures(*first);
  // 3, 4. The first material.
  bumpMode = BumpMode(*first, vtx);
  detail = Detail(*first);
  reflect = Reflect(*first);
  emissive = Emissive(*first);
  // 5. The others, up to five in all.
  if (list && list[0])
    for (int i = 1; i < 5 && list[i]; i++) {
      const Material& m = *list[i];
      materials++;
      textures = std::max(textures, Textures(m));
      if (hasNormal) bumpMode = std::max(bumpMode, BumpMode(m, vtx));
      emissive = std::max(emissive, Emissive(m));
      detail |= Detail(m);
      reflect |= Reflect(m);
    }
  const bool one = materials == 1;
  // 6. The detail setting.
  if (D.detailSetting == 0 || (D.detailSetting == 1 && !one)) detail = 0;
  // 7. Lower levels of detail.
  if (!D.lodDetailSwitch && lod > 0 && !first->lodDetail) {
    detail = 0;
    bumpMode = std::min<uint8_t>(bumpMode, 2);
  } else if (lod > 0 || textures < 2) {
    bumpMode = std::min<uint8_t>(bumpMode, 2);
  }
  // 8. Missing texture coordinates or normals.
  if (!hasUv) {
    textures = 0, detail = 0;
    if (emissive == 2) emissive = 1;
  }
  if (!hasNormal) reflect = 0;
  // 9. Several materials, heightmaps, skinning.
  if (!one) textures = std::max<uint8_t>(textures, 1), emissive = 0;
  if (hm) emissive = 0;
  skin = (vtx & VTX_MATRIX) && (vtx & VTX_BLEND) && one && !hm;
  const int t = first->technique;
  const bool single = one && !hm;
  // 10 .. 13.
  fur = hasNormal && hasUv && single && t == 2;
  inS1 = hasNormal && single && !skin && textures > 0 && InTechSet(MTS1, t);
  inS2 = hasNormal && (vtx & VTX_HLP) && !skin && single && textures > 0 && InTechSet(MTS2, t) &&
         D.blendLightSwitch;
  layerExtra = !one && textures == 2 && D.multiMaterialSwitch;
  // 14. One material without heightmap.
  if (single) {
    is18 = t == 18 && hasNormal && !skin;
    inS3 = InTechSet(MTS3, t) && textures > 0;
    inS4 = InTechSet(MTS4, t);
    inS5 = InTechSet(MTS5, t);
    inS6 = InTechSet(MTS6, t);
    layerMode = first->techniqueFlagB ? (InTechSet(MTS8, t) ? 2 : (textures > 0 ? 1 : 0)) : 0;
  }
  // 15. Tessellation.
  if (hasNormal && lod <= 0 && bumpMode >= 2 && D.materialCaps >= 10)
    tesselate = hm ? (D.tessellationSwitch && D.heightmapTessellationSwitch) : D.tessellationSwitch;
  is16 = t == 16 && hasNormal && single;
  // 16. Light mode and scaled texture coordinates.
  if (inS1) lightMode = uint8_t(1 + (InTechSet(MTS9, t) ? 0 : 1) + (vtx & VTX_HLP ? 2 : 0));
  else if (inS2) lightMode = uint8_t((t == 13 ? 5 : 6) + (hasSize ? 2 : 0));
  else if (is18) lightMode = 10;
  if (single && (!hasUv || std::fabs(first->uvScale - 1) <= 1.0f / 32768)) scaledUv = 0;
  else scaledUv = textures > 0 && !skin && layerMode == 0;
  // 17. Final clamps.
  if (bumpMode == 0) {
    layerMode = textures = layerExtra = scaledUv = detail = lightMode = 0;
    if (emissive == 2) emissive = 1;
  } else if (lightMode) {
    tesselate = detail = scaledUv = 0;
    bumpMode = std::min<uint8_t>(bumpMode, 2);
  }
  // 18.
  if (is16) {
    detail = scaledUv = 0;
    bumpMode = std::min<uint8_t>(bumpMode, 2);
  }
}

// --- The families and resolve ---
namespace {

ShaderFile& Family(const char16_t* file) { return *ShaderFileCache().require(file, nullptr, false); }

// Read from the display at resolve time and not stored in the key, so the same key can resolve to
// another deferred technique once these settings change.
bool ExtraOutput() {
  return D.temporalActive() || (D.ambientMode == 2 && D.ambientActive()) || D.ssr == 1 || D.ssr == 2;
}

// With a set, detail, tessellation and the extra output are dropped and bump is capped at 2. With
// b set, only a single material with normals and no heightmap qualifies. Null means the part has
// no such technique.
Shader* Deferred(const MaterialShaderKey& k, int a, int b) {
  if (!k.valid || k.inS4) return nullptr;
  if (b && !(k.bumpMode > 0 && k.materials == 1 && !k.heightmap)) return nullptr;
  const int s = D.deferredLevel < 2 ? 1 : a;
  const int bump = a ? std::min<int>(k.bumpMode, 2) : k.bumpMode;
  return Family(u"Deferred").getShader(DeferredTechName(
      k.skin, k.materials, k.textures, bump, k.layerMode, a ? 0 : k.detail, k.hasColor, k.layerExtra, k.scaledUv,
      k.heightmap, k.is16 ? 9 : k.lightMode, b, (b || k.layerMode != 0) && !s, a ? 0 : k.tesselate,
      a ? 0 : ExtraOutput(), k.skin ? 0 : -1));
}

// Textures and inS6 reach the name only with a layer mode, since otherwise positions need no
// texture. An inS4 part without one gets null, and the a variant exists only for inS1 or inS2.
Shader* Position(const MaterialShaderKey& k, int a) {
  if (!k.valid || (k.inS4 && k.layerMode == 0)) return nullptr;
  if (a && !(k.inS1 || k.inS2)) return nullptr;
  return Family(u"Position").getShader(PositionTechName(
      k.skin, k.hasColor, k.textures > 0 && k.layerMode > 0, k.layerMode, k.layerMode > 0 ? k.inS6 : 0, k.lightMode,
      a, k.tesselate, k.tesselate && k.bumpMode > 3));
}

}  // namespace

void MaterialShaderKey::resolve(Shader* (*table)[MaterialTechSlotCount], BLST** blend_light) const {
  if (table) {
    Shader** t = *table;
    const MaterialShaderKey& k = *this;
    // Each slot is written, with null where the part has no technique, so callers may pass an
    // uninitialised table.
    t[TECH_NONE] = nullptr;
    t[TECH_DEFERRED] = Deferred(k, 0, 0);
    t[TECH_DEFERRED_SIMPLE] = Deferred(k, 1, 0);
    t[TECH_DEFERRED_B] = Deferred(k, 0, 1);
    t[TECH_OVERLAY] = valid && !lightMode ? Family(u"Overlay").getShader(OverlayTechName(skin, tesselate)) : nullptr;
    t[TECH_EMISSIVE] = valid && !inS4 && emissive > 0
                           ? Family(u"Emissive").getShader(
                                 EmissiveTechName(skin, hasColor, emissive - 1, lightMode, tesselate))
                           : nullptr;
    t[TECH_SET_COLOR] = valid && !inS4 && !lightMode
                            ? Family(u"Set Color").getShader(SetColorTechName(skin, hasColor, layerMode, tesselate))
                            : nullptr;
    const bool f = inS4 || layerMode == 2;
    t[TECH_BEHIND] = valid && !lightMode && bumpMode > 0
                         ? Family(u"Behind").getShader(BehindTechName(skin, hasColor && f, std::min<int>(bumpMode, 2),
                                                                      layerMode == 1, f))
                         : nullptr;
    t[TECH_FUR] = valid && fur ? Family(u"Fur").getShader(FurTechName(skin, hasSize, textures > 0)) : nullptr;
    t[TECH_POSITION] = Position(k, 0);
    t[TECH_POSITION_B] = Position(k, 1);
    t[TECH_BLEND] = valid && inS5 ? Family(u"Blend").getShader(BlendTechName(skin, hasColor, textures,
                                                                              std::min<int>(bumpMode, 2), reflect,
                                                                              emissive > 1))
                                  : nullptr;
  }
  if (!blend_light) return;
  *blend_light = nullptr;
  // The set stays null for parts with several materials or without normals.
  if (!valid || !hasNormal || materials != 1) return;
  const BLSTKey key{{skin, hasColor, textures, uint8_t(bumpMode ? std::min<int>(bumpMode, 2) : 0),
                     uint8_t(layerMode == 1), inS3, reflect, uint8_t(emissive > 1), scaledUv, lightMode,
                     uint8_t(bumpMode != 0)}};
  RecursiveLockGuard hold(BlendLightTechniques.lock());
  *blend_light = BlendLightTechniques.get(key);
}

}  // namespace OV
