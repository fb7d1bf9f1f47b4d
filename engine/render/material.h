// Materials: how a surface is shaded. Parameters, five counted texture
// references and a technique number; validate derives the packed block the
// shaders and the technique selection read. Loaded by name from "MTRL" files
// through the "Material" cache; two built-in defaults stand in for parts
// without a material.
//
// Map: technique sets | Material | references | globals and life
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/image/image_ptr.h"
#include "engine/math/vec.h"
#include "engine/math/vec4.h"
#include "engine/misc/thread_safe_map.h"

namespace OV {

class File;

// --- Technique sets: which technique numbers each predicate holds ---
enum MaterialTechSet : uint8_t { MTS1, MTS2, MTS3, MTS4, MTS5, MTS6, MTS7, MTS8, MTS9, MaterialTechSetCount };
// Bit t of a set's mask: technique t is in it. Numbers of 19 or more are in none.
inline constexpr uint32_t MaterialTechSets[MaterialTechSetCount] = {
    1u << 3 | 1u << 7 | 1u << 10 | 1u << 12,                                   // S1
    1u << 4 | 1u << 8 | 1u << 11 | 1u << 13 | 1u << 17,                        // S2
    0x3FFFEu & ~(1u << 2) & ~(1u << 16),                                       // S3: 1, 3..15, 17
    1u << 5 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 14,  // S4
    1u << 5 | 1u << 14,                                                        // S5
    1u << 6 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 11,               // S6
    1u << 1 | 1u << 3 | 1u << 4 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13 | 1u << 15 | 1u << 17,  // S7
    1u << 15 | 1u << 17,                                                       // S8
    1u << 3 | 1u << 7 | 1u << 10,                                              // S9
};
inline constexpr bool InTechSet(MaterialTechSet set, int technique) {
  return technique >= 0 && technique < 19 && (MaterialTechSets[set] >> technique & 1);
}

// The shader constants of a material, in the order the shaders read them.
struct MaterialShaderData {
  Vec4 color;
  Vec extMul, extAdd;  // per-channel scale and offset of the extra map: reflectance, roughness, glow
  float normal, bump;
  Vec detail;
  float uvScale, textureScale;
};
static_assert(sizeof(MaterialShaderData) == 68);

class Material {
 public:
  // --- Parameters (linear colours) ---
  Vec4 color;
  Vec emissive;
  float emissiveGlow;
  float roughMul, roughAdd;
  float reflectMul, reflectAdd;
  float glow, normal, bump, detailPower, textureScale, uvScale;
  ImagePtr colorMap, normalMap, extraMap, detailMap, emissiveMap;
  uint8_t cull, lodDetail, technique;
  float extraParams[10];  // carried for other users; nothing here reads them

  // --- Derived by validate ---
  uint8_t techniqueFlagA, techniqueFlagB, drawFlags;
  uint16_t reserved16;
  uint8_t reserved8;
  uint8_t glowByte;
  MaterialShaderData shader;

  uint64_t users;  // in use: the cache keeps the material while non-zero
  int64_t trailingA;
  uint64_t trailingB;

  Material() { reset(); }
  ~Material();
  Material(const Material&) = delete;
  // Copies every field but users, which counts the destination's own use.
  Material& operator=(const Material& src);

  Material& reset();
  Material& validate();

  // An open MTRL file; folder resolves its texture names.
  bool load(File& f, const Str& folder);
  bool loadByName(const Str& name);
};

// The default parameters a material resets to.
inline constexpr float MaterialExtraParamDefaults[10] = {0, 0.8f, 0.2f, 0.34f, 0.1f, 0.25f, 0.5f, 0.5f, 1, 0.5f};

// --- References ---
// "Material": the cache materials load through by name.
Cache<Material>& MaterialCache();

class MaterialPtr {
 public:
  MaterialPtr() = default;
  MaterialPtr(const MaterialPtr& other);
  ~MaterialPtr() { clear(); }
  MaterialPtr& operator=(const MaterialPtr& other);
  bool get(const Str& name);  // counted; null when it fails
  bool get(const UID& id);
  MaterialPtr& clear();
  Material* operator()() const { return material_; }
  Material* operator->() const { return material_; }
  explicit operator bool() const { return material_ != nullptr; }

 private:
  Material* material_ = nullptr;
};

// --- Multi-material combinations of mesh parts ---
struct UniqueMultiMaterialKey {
  const Material* m[5] = {};
};
int Compare(const UniqueMultiMaterialKey& a, const UniqueMultiMaterialKey& b);  // as unsigned addresses
struct UniqueMultiMaterialData {
  uint64_t value = 0;
  int64_t index = -1;
};
extern ThreadSafeMap<UniqueMultiMaterialKey, UniqueMultiMaterialData> UniqueMultiMaterials;

// --- Globals and life ---
extern Material MaterialDefault, MaterialDefaultNoCull;

// The materials the mesh drawing bound last; a changed or destroyed material
// leaves them so its next draw binds it again.
constexpr int MaterialBindSlots = 6;
extern const Material* MaterialBinds[MaterialBindSlots];
void ResetMaterialBinds();

void InitMaterials();  // renderer creation: the defaults, the cache's removal test
void ShutMaterials();  // renderer deletion: every cached material
bool MaterialCanBeRemoved(const Material& material);

}  // namespace OV
