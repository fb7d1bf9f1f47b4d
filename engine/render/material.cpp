// Map: module state | Material: reset, validate, copy, destruction | loading |
//      references | combinations | globals and life
#include "engine/render/material.h"

#include <cmath>

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/image/tex_budget.h"
#include "engine/misc/path.h"
#include "engine/render/material_file.h"
#include "engine/render/metal_program.h"

namespace OV {

// --- Module state ---
// Declared before the defaults: their destructors scan it.
ThreadSafeMap<UniqueMultiMaterialKey, UniqueMultiMaterialData> UniqueMultiMaterials;
// A plain pointer array, zeroed before any constructor runs, so the two defaults below can already
// call Unbind while they are being built.
const Material* MaterialBinds[MaterialBindSlots] = {};
Material MaterialDefault, MaterialDefaultNoCull;

namespace {

// An emissiveGlow at or below 1/512, about 0.002, does not set the glow bit in drawFlags.
constexpr float Eps = 1.0f / 512;

// Scans all slots without stopping at a match, since one material may sit in several.
void Unbind(const Material* m) {
  for (const Material*& slot : MaterialBinds)
    if (slot == m) slot = nullptr;
}

}  // namespace

// --- Material ---

Material& Material::reset() {
  color = Vec4(1, 1, 1, 1);
  emissive = Vec(0, 0, 0);
  emissiveGlow = 0;
  roughMul = 0, roughAdd = 1;
  reflectMul = 0.96f, reflectAdd = 0.04f;
  glow = 0, normal = 0, bump = 0, detailPower = 0.3f, textureScale = 4, uvScale = 1;
  colorMap.clear(), normalMap.clear(), extraMap.clear(), detailMap.clear(), emissiveMap.clear();
  cull = 1, lodDetail = 0, technique = 0;
  for (int i = 0; i < 10; i++) extraParams[i] = MaterialExtraParamDefaults[i];
  // Drops the use count, after which MaterialCanBeRemoved accepts the material, so reset must not
  // run on one that is in use.
  users = 0;
  trailingA = -1, trailingB = 0;
  return validate();
}

// Must follow every parameter change: it rebuilds the flags, glowByte and the shader block from
// the parameters, and unbinds the material so the next draw picks the new values up.
Material& Material::validate() {
  Unbind(this);
  // 0 for techniques 5 to 8, 1 for the rest.
  techniqueFlagA = !(technique >= 5 && technique <= 8);
  techniqueFlagB = InTechSet(MTS7, technique);
  // Rounds to the nearest step of 255: glow 0.5 gives 128, glow 0.001 gives 0. Negative values and
  // NaN fail the first test below and end as 0; large ones stop at 255.
  const float scaled = std::trunc(glow * 255 + 0.5f);  // NaN stays out of both ends
  glowByte = scaled > 0 ? (scaled < 255 ? uint8_t(scaled) : uint8_t(255)) : uint8_t(0);
  reserved16 = 0, reserved8 = 0;
  // Bit 0 is glow, bit 1 technique 16, bit 2 technique 2. Technique 2 with glow 0.5 gives 1 | 4 =
  // 5.
  drawFlags = uint8_t((scaled > 0 || emissiveGlow > Eps) | (technique == 16) << 1 | (technique == 2) << 2);
  shader.color = color;
  // With an extra map glow scales the map's third channel. Without one the scales are zero and the
  // offsets alone carry the values, so glow moves to the offset.
  if (extraMap) {
    shader.extMul = Vec(reflectMul, roughMul, glow);
    shader.extAdd = Vec(reflectAdd, roughAdd, 0);
  } else {
    shader.extMul = Vec(0, 0, 0);
    shader.extAdd = Vec(reflectAdd, roughAdd, glow);
  }
  shader.normal = normalMap ? normal : 0;
  // Bump depends on the extra map, not the normal map.
  shader.bump = extraMap ? bump : 0;
  const float p = detailPower;
  // The default power 0.3 gives (0.6, -0.3, 0.7); power 0 gives the same values as having no
  // detail map.
  shader.detail = detailMap ? Vec(2 * p, -p, 1 - p) : Vec(0, 0, 1);
  shader.uvScale = uvScale;
  shader.textureScale = textureScale;
  MetalMaterialChanged();
  return *this;
}

// The derived fields are copied too, so they match the parameters without a validate. Bind slots
// are not touched, which is why callers here validate the destination afterwards.
Material& Material::operator=(const Material& src) {
  if (this == &src) return *this;
  color = src.color, emissive = src.emissive, emissiveGlow = src.emissiveGlow;
  roughMul = src.roughMul, roughAdd = src.roughAdd, reflectMul = src.reflectMul, reflectAdd = src.reflectAdd;
  glow = src.glow, normal = src.normal, bump = src.bump, detailPower = src.detailPower;
  textureScale = src.textureScale, uvScale = src.uvScale;
  // ImagePtr's assignment reassigns only a reference that differs.
  colorMap = src.colorMap, normalMap = src.normalMap, extraMap = src.extraMap, detailMap = src.detailMap;
  emissiveMap = src.emissiveMap;
  cull = src.cull, lodDetail = src.lodDetail, technique = src.technique;
  for (int i = 0; i < 10; i++) extraParams[i] = src.extraParams[i];
  techniqueFlagA = src.techniqueFlagA, techniqueFlagB = src.techniqueFlagB, drawFlags = src.drawFlags;
  reserved16 = src.reserved16, reserved8 = src.reserved8, glowByte = src.glowByte;
  shader = src.shader;
  trailingA = src.trailingA, trailingB = src.trailingB;
  return *this;
}

Material::~Material() {
  {
    // Held over the whole scan, so an index stays valid from reading its key to removing it.
    RecursiveLockGuard hold(UniqueMultiMaterials.lock());
    // Runs backwards so that a removal cannot shift entries still to be visited.
    for (int i = UniqueMultiMaterials.elms() - 1; i >= 0; i--) {
      const UniqueMultiMaterialKey& key = UniqueMultiMaterials.key(i);
      for (const Material* m : key.m)
        if (m == this) {
          // Leaves the inner loop at once: the key reference is stale after the removal, and a key
          // naming this material twice would otherwise remove a second entry.
          UniqueMultiMaterials.remove(i);
          break;
        }
    }
  }
  // A later material at this address must not look bound already.
  Unbind(this);
  emissiveMap.clear(), detailMap.clear(), extraMap.clear(), normalMap.clear(), colorMap.clear();
}

// --- Loading ---
namespace {

// A refused name ends the program as a texture that cannot be loaded does.
[[noreturn]] void RefuseTexture(const Str& name, const Str& folder) {
  LogLine(Str("Can't load.."));
  Str message = Str("Can't load ") + ImageCache().cacheName() + " \"" + name + "\"";
  if (folder.is()) message = message + '\n' + "Additional path \"" + folder + "\"";
  LogLine(message);
  Exit(message);
}

// An empty name means no map and drops the old reference. Other names are checked before the cache
// sees them, and RefuseTexture does not return.
void Require(ImagePtr& ref, const Str& name, const Str& folder) {
  if (!name.is()) {
    ref.clear();
    return;
  }
  if (!MaterialTextureNameAllowed(folder, name)) RefuseTexture(name, folder);
  ref.adopt(ImageCache().require(name.text(), folder.is() ? folder.text() : nullptr, true));
}

// Fills parameters and maps only; the derived fields stay stale until load calls validate.
void Apply(Material& m, const MaterialFileData& d, const Str& folder) {
  m.cull = d.cull, m.lodDetail = d.lodDetail, m.technique = d.technique;
  m.color = d.color, m.emissive = d.emissive, m.emissiveGlow = d.emissiveGlow;
  m.roughMul = d.roughMul, m.roughAdd = d.roughAdd, m.reflectMul = d.reflectMul, m.reflectAdd = d.reflectAdd;
  m.glow = d.glow, m.normal = d.normal, m.bump = d.bump, m.detailPower = d.detailPower;
  m.textureScale = d.textureScale, m.uvScale = d.uvScale;
  for (int i = 0; i < 10; i++) m.extraParams[i] = d.extraParams[i];
  // Same order as the N_ steps that index maps in ReadMaterialFile; the two must change together.
  ImagePtr* refs[MaterialMapCount] = {&m.colorMap, &m.normalMap, &m.extraMap, &m.detailMap, &m.emissiveMap};
  for (int i = 0; i < MaterialMapCount; i++) Require(*refs[i], d.maps[i], folder);
}

// Holds the image cache's lock for a whole read unless loads run unlocked.
class ImageCacheHold {
 public:
  // The choice is stored once, so the destructor unlocks exactly when this locked, even if the
  // setting changes in between.
  ImageCacheHold() : held_(!CacheUnlockedLoads()) {
    if (held_) ImageCache().lock();
  }
  ~ImageCacheHold() {
    if (held_) ImageCache().unlock();
  }

 private:
  bool held_;
};

// Textures requested meanwhile count as material textures.
struct StandInScope {
  StandInScope() { ++*TexBudgetStandInScope(); }
  ~StandInScope() { --*TexBudgetStandInScope(); }
};

}  // namespace

bool Material::load(File& f, const Str& folder) {
  uint32_t magic = 0;
  const int64_t start = f.pos();
  if (!f.get(magic) || magic != MaterialMagic) {
    *this = MaterialDefault;
    validate();
    return false;
  }
  // ReadMaterialFile reads the magic number itself, so the position goes back to it.
  f.pos(start);
  bool ok;
  {
    StandInScope scope;
    ImageCacheHold hold;
    MaterialFileData data;
    // Parsed into a separate struct first, so a file that fails halfway leaves no partial values
    // in the material.
    ok = ReadMaterialFile(f, data);
    if (ok) Apply(*this, data, folder);
  }
  if (ok) {
    for (const ImagePtr* ref : {&colorMap, &normalMap, &extraMap, &detailMap, &emissiveMap})
      TexBudgetRegister((*ref)());
  } else {
    *this = MaterialDefault;
  }
  validate();
  return ok;
}

bool Material::loadByName(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    *this = MaterialDefault;
    validate();
    return false;
  }
  PathBuffer buffer;
  return load(f, Str(FileDir(name.text(), -1, buffer)));
}

template <>
bool ClassFunc<Material>::LoadName(void* data, const Str& name) {
  return static_cast<Material*>(data)->loadByName(name);
}

// --- References ---

Cache<Material>& MaterialCache() {
  ImageCache();  // made first, so it outlives the materials that hold its images
  static Cache<Material> cache("Material");
  return cache;
}

MaterialPtr::MaterialPtr(const MaterialPtr& other) : material_(other.material_) {
  if (material_) MaterialCache().addRef(material_);
}

MaterialPtr& MaterialPtr::operator=(const MaterialPtr& other) {
  // Equal pointers need no count change, which also covers self-assignment.
  if (material_ != other.material_) {
    MaterialCache().reassign(other.material_, material_);
    material_ = other.material_;
  }
  return *this;
}

bool MaterialPtr::get(const Str& name) {
  // The new reference is taken before the old one is released, so asking for the material already
  // held never drops its count in between. A failed or empty name leaves the pointer null, not on
  // the old material.
  Material* m = name.is() ? MaterialCache().get(name.text()) : nullptr;
  clear();
  material_ = m;
  return m != nullptr;
}

bool MaterialPtr::get(const UID& id) {
  Material* m = MaterialCache().get(id);
  clear();
  material_ = m;
  return m != nullptr;
}

MaterialPtr& MaterialPtr::clear() {
  if (material_) MaterialCache().release(material_);
  // Nulled so that a second clear, or the destructor, does not release again.
  material_ = nullptr;
  return *this;
}

// --- Combinations ---

int Compare(const UniqueMultiMaterialKey& a, const UniqueMultiMaterialKey& b) {
  for (int i = 0; i < 5; i++) {
    // Compared as integers because ordering unrelated pointers with < is unspecified. The first
    // differing slot decides, so the same materials in another order form another key.
    const uintptr_t x = uintptr_t(a.m[i]), y = uintptr_t(b.m[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// --- Globals and life ---

void ResetMaterialBinds() {
  for (const Material*& slot : MaterialBinds) slot = nullptr;
}

bool MaterialCanBeRemoved(const Material& material) { return material.users == 0; }

void InitMaterials() {
  MaterialDefault.cull = 1;
  MaterialDefault.validate();
  // Copied after validate so the derived fields come along; the two defaults then differ only in
  // cull.
  MaterialDefaultNoCull = MaterialDefault;
  MaterialDefaultNoCull.cull = 0;
  MaterialDefaultNoCull.validate();
  Cache<Material>& cache = MaterialCache();
  cache.lock();
  cache.setRemovalCheck([](void* data) { return MaterialCanBeRemoved(*static_cast<const Material*>(data)); });
  cache.unlock();
}

void ShutMaterials() { MaterialCache().del(); }

}  // namespace OV
