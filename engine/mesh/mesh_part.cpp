// MeshPart: material slots, variations and their technique tables.
#include "engine/base/env.h"
#include "engine/mesh/mesh_part.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/misc/atomic.h"
#include "engine/render/display.h"
#include "engine/render/metal_program.h"
#include "engine/render/renderer.h"

namespace OV {

namespace {

int32_t LazySetting = -1;  // -1 not read yet

// material() returns a reference, so a slot number out of range needs an empty pointer that
// outlives the call.
const MaterialPtr NullMaterial;

constexpr uint8_t MESH_COMPRESS_POS_BOTH = MESH_COMPRESS_POS_HALF | MESH_COMPRESS_POS_SNORM16;

uint32_t VtxFlagsOf(const MeshRender& r) { return uint32_t(r.flags & 0xFFFFFFFF); }

}  // namespace

bool LazyVariations() {
  int32_t v = AtomicLoad(LazySetting);
  if (v < 0) {
    const char* text = EnvGet("OV_LAZY_VARIATIONS");
    // Lazy loading is on when the variable is unset or a nonzero number; "0" or text that is not a
    // number turns it off. Threads that both find -1 store the same answer, so the race does no
    // harm.
    v = !text || std::atoi(text) != 0 ? 1 : 0;
    AtomicExchange(LazySetting, v);
  }
  return v != 0;
}
void ResetLazyVariationsForTest() { AtomicExchange(LazySetting, -1); }

void GetMaterial(MaterialPtr& out, const Str& name, const Str& folder) {
  out.clear();
  if (!name.is()) return;
  // The cache resolves the name against the folder; the reference is then
  // taken by the element's full name and the lookup's own count returned.
  if (Material* m = MaterialCache().get(name.text(), folder.is() ? folder.text() : nullptr, true)) {
    out.get(MaterialCache().name(m));
    MaterialCache().release(m);
  }
}

// --- MeshVariation ---

UID MeshVariation::id() const {
  // Answering from the pending UID gives the identity without loading the material.
  if (pendingId.valid()) return pendingId;
  return material ? MaterialCache().id(material()) : UID();
}

void MeshVariation::clear() {
  drawn = -1;
  material.clear();
  drawMaterial = &MaterialDefault;
  for (Shader*& s : techniques) s = nullptr;
  pendingId.zero();
  pendingPath = Str();
  pendingLod = 0;
  techniqueExtra = nullptr;
}

bool MeshVariation::loadData(File& f, const Str& path) {
  UID id = f.getUID();
  if (!f.ok) return false;
  material.clear();
  pendingId.zero();
  pendingPath = Str();
  // In lazy mode the UID is just noted and the slot draws with the default material until
  // resolveVariation loads the real one.
  if (LazyVariations() && id.valid()) {
    pendingId = id;
    pendingPath = path;
  } else if (id.valid()) {
    material.get(id);  // an unknown UID leaves the slot empty
  }
  drawMaterial = material ? material() : &MaterialDefault;
  return true;
}

// --- MeshPart ---

MeshPart& MeshPart::del() {
  base.del();
  render.del();
  clearMaterials();
  variations.del();
  // clearMaterials leaves the techniques and the drawn mark alone, so they are reset here.
  variation.clear();
  std::memset(name, 0, sizeof(name));
  drawFlags = 0;
  partValue[0] = 1;
  partValue[1] = 0;
  multiMaterial = nullptr;
  return *this;
}

void MeshPart::setName(const char* text, int max) {
  std::memset(name, 0, sizeof(name));
  // Stops one short of the array, so the zero fill above leaves a terminator even when the text is
  // too long.
  for (int i = 0; i < max && i < int(sizeof(name)) - 1 && text[i]; i++) name[i] = text[i];
}

MeshPart& MeshPart::copyParams(const MeshPart& src, bool keep_techniques) {
  if (&src == this) return *this;
  std::memcpy(name, src.name, sizeof(name));
  partValue[0] = src.partValue[0];
  partValue[1] = src.partValue[1];
  drawFlags = src.drawFlags;
  for (int i = 0; i < 4; i++) materials[i] = src.materials[i];
  multiMaterial = src.multiMaterial;
  auto copy_var = [&](MeshVariation& d, const MeshVariation& s) {
    d.material = s.material;
    d.drawMaterial = keep_techniques ? s.drawMaterial : &MaterialDefault;
    for (int t = 0; t < MaterialTechSlotCount; t++) d.techniques[t] = keep_techniques ? s.techniques[t] : nullptr;
    d.pendingId = s.pendingId;
    d.pendingPath = s.pendingPath;
    d.pendingLod = s.pendingLod;
    d.techniqueExtra = keep_techniques ? s.techniqueExtra : nullptr;
    // The copy has not been drawn yet. Carrying the mark over would make setMaterials on the copy
    // exit.
    d.drawn = -1;
  };
  copy_var(variation, src.variation);
  variations.setNumDiscard(src.variations.elms());
  for (int i = 0; i < variations.elms(); i++) copy_var(variations[i], src.variations[i]);
  return *this;
}

MeshPart& MeshPart::create(const MeshPart& src, uint64_t mask) {
  // Copying onto itself trims the CPU mesh and leaves the render mesh as it is; going on would
  // delete the source.
  if (&src == this) {
    base.keepOnly(mask);
    return *this;
  }
  del();
  copyParams(src, true);
  base.copy(src.base, mask);
  // The render copy keeps positions even when the mask leaves them out.
  const uint64_t keep = mask | MESH_VTX_POSITION;
  if (src.render.vb.vtxNum || src.render.tris) {
    // If the mask removes nothing that is stored, the render mesh is copied directly. Otherwise it
    // is decoded to a CPU mesh, filtered and built again.
    if ((src.render.flags & keep) == src.render.flags) {
      render.create(src.render);
    } else {
      MeshBase temp;
      temp.createFromRender(src.render, keep);
      if (!render.create(temp, keep, src.render.compress)) {
        // The second attempt builds from the CPU mesh instead, and clears both position bits if
        // they are set together; one bit alone is kept.
        uint8_t c = src.render.compress;
        if ((c & MESH_COMPRESS_POS_BOTH) == MESH_COMPRESS_POS_BOTH) c &= uint8_t(~MESH_COMPRESS_POS_BOTH);
        render.create(base, ~uint64_t(0), c);
      }
    }
  }
  return setShaders(0);
}

MeshPart& MeshPart::setRender(uint8_t compress, int lod) {
  if (lod == 0 && (compress & MESH_COMPRESS_POS_BOTH) == MESH_COMPRESS_POS_BOTH) compress &= uint8_t(~MESH_COMPRESS_POS_BOTH);
  render.create(base, ~uint64_t(0), compress);
  return setShaders(lod);
}

void MeshPart::chooseDrawMaterial(MeshVariation& v) {
  const Shader* pos = v.techniques[TECH_POSITION];
  // When the position pass ended up with a stock shader, the material's own settings are not
  // needed there, so parts can share a default one picked by culling. This reads the techniques,
  // so it has to run after they are resolved.
  if (pos && (pos == Renderer.defaultPosition[0] || pos == Renderer.defaultPosition[1])) {
    v.drawMaterial = v.material && v.material->cull != 1 ? &MaterialDefaultNoCull : &MaterialDefault;
  } else {
    v.drawMaterial = v.material ? v.material() : &MaterialDefault;
  }
}

void MeshPart::rekey(MeshVariation& v, int lod, bool all_slots) {
  const bool heightmap = (drawFlags & (MESH_PART_HEIGHTMAP1 | MESH_PART_HEIGHTMAP2)) != 0;
  MaterialShaderKey key;
  // Variation 0 is keyed on its material plus the four extra slots; the other variations are keyed
  // on their own material alone.
  if (all_slots) {
    const Material* list[5] = {v.material(), materials[0](), materials[1](), materials[2](), materials[3]()};
    key.init(list, VtxFlagsOf(render), lod, heightmap);
  } else {
    key = MaterialShaderKey(v.material(), VtxFlagsOf(render), lod, heightmap);
  }
  key.resolve(&v.techniques, &v.techniqueExtra);
  chooseDrawMaterial(v);
}

MeshPart& MeshPart::setShaders(int lod) {
  // Without a display no shaders are looked up, and pending variations stay pending.
  if (!D.created()) return *this;
  resolveVariation(variation);
  rekey(variation, lod, true);
  for (MeshVariation& v : variations) {
    // A variation still pending stores the level for resolveVariation to use later, clamped to a
    // byte: -1 becomes 0 and 300 becomes 255.
    if (v.pendingId.valid())
      v.pendingLod = uint8_t(lod < 0 ? 0 : lod > 255 ? 255 : lod);
    else
      rekey(v, lod, false);
  }
  return *this;
}

void MeshPart::resolveVariation(MeshVariation& v) {
  if (!v.pendingId.valid()) return;
  // The pending state is cleared before the lookup, so an unknown UID is tried once and then
  // leaves an empty slot.
  UID id = v.pendingId;
  v.pendingId.zero();
  v.pendingPath = Str();
  v.material.get(id);
  // The address tells whether this is variation 0, which needs the key over all slots.
  if (D.created())
    rekey(v, v.pendingLod, &v == &variation);
  else
    chooseDrawMaterial(v);
}

const MaterialPtr& MeshPart::material(int slot) {
  if (slot == 0) {
    resolveVariation(variation);
    return variation.material;
  }
  if (slot >= 1 && slot <= 4) return materials[slot - 1];
  return NullMaterial;
}

MeshPart& MeshPart::setMaterials(const MaterialPtr (&list)[5], int lod) {
  // Resolved before comparing, since a pending slot would look empty and differ from the very
  // material it stands for.
  resolveVariation(variation);
  bool same = list[0]() == variation.material();
  for (int i = 0; i < 4; i++) same = same && list[i + 1]() == materials[i]();
  if (same) return *this;
  if (variation.drawn >= 0)
    Exit(u"Changing Mesh Material after it was already requested to be drawn with a different Material is not supported");
  variation.material = list[0];
  for (int i = 0; i < 4; i++) materials[i] = list[i + 1];
  setMultiMaterialKey();
  // A negative level, or no display, drops the old techniques without finding new ones, so
  // setShaders must follow before they are used.
  if (lod < 0 || !D.created()) {
    for (Shader*& s : variation.techniques) s = nullptr;
    chooseDrawMaterial(variation);
  } else {
    rekey(variation, lod, true);
  }
  MetalMaterialChanged();
  return *this;
}

MeshPart& MeshPart::setMultiMaterialKey() {
  // Slot 1 first: a part without it leaves a lazy variation 0 unresolved.
  if (materials[0] && (resolveVariation(variation), variation.material)) {
    // The key is the five material pointers in slot order, so the same materials in another order
    // make a different key.
    UniqueMultiMaterialKey key;
    key.m[0] = variation.material();
    for (int i = 0; i < 4; i++) key.m[i + 1] = materials[i]();
    multiMaterial = UniqueMultiMaterials.get(key);
  } else {
    multiMaterial = nullptr;
  }
  return *this;
}

// order[i] names the old slot that moves into slot i. A value outside 0..4 leaves the part
// unchanged.
MeshPart& MeshPart::reorderMaterials(const int (&order)[5]) {
  bool identity = true;
  for (int i = 0; i < 5; i++) {
    if (order[i] < 0 || order[i] > 4) return *this;
    identity = identity && order[i] == i;
  }
  if (identity) return *this;
  resolveVariation(variation);
  // These copies hold a reference to each material while the slots are overwritten one by one.
  MaterialPtr old[5] = {variation.material, materials[0], materials[1], materials[2], materials[3]};
  variation.material = old[order[0]];
  for (int i = 1; i < 5; i++) materials[i - 1] = old[order[i]];
  // A vertex stores four weights and the fifth is what they lack to 255. Weights 100, 50, 25, 0
  // imply a fifth of 80; swapping slots 0 and 4 stores 80, 50, 25, 0, and the implied fifth
  // becomes 100.
  auto permute = [&](uint8_t* w) {
    int sum = w[0] + w[1] + w[2] + w[3];
    uint8_t fifth = uint8_t(sum >= 255 ? 0 : 255 - sum);
    uint8_t o[4] = {w[0], w[1], w[2], w[3]};
    for (int i = 0; i < 4; i++) w[i] = order[i] <= 3 ? o[order[i]] : fifth;
  };
  if (base.vtxMaterial)
    for (int v = 0; v < base.vtxs; v++) permute(&base.vtxMaterial[v].x);
  // The GPU copy gets the same change in place, so both meshes keep matching the new slot order; a
  // negative offset means no weights are stored there.
  int ofs = render.vtxOfs(MESH_VTX_MATERIAL);
  if (ofs >= 0 && render.vb.vtxNum)
    if (uint8_t* data = static_cast<uint8_t*>(render.vb.lock(LOCK_READ_WRITE))) {
      for (int v = 0; v < render.vb.vtxNum; v++) permute(data + int64_t(v) * render.vb.vtxSize + ofs);
      render.vb.unlock();
    }
  chooseDrawMaterial(variation);
  return setMultiMaterialKey();
}

MeshPart& MeshPart::keepVariation(int index) {
  // Index 0 is the main variation and list entries count from 1. An index out of range keeps the
  // main one, and the list is dropped either way.
  if (index >= 1 && index <= variations.elms()) {
    MeshVariation& v = variations[index - 1];
    variation.material = v.material;
    variation.drawMaterial = v.drawMaterial;
    std::memcpy(variation.techniques, v.techniques, sizeof(v.techniques));
    variation.pendingId = v.pendingId;
    variation.pendingPath = v.pendingPath;
    variation.pendingLod = v.pendingLod;
    variation.techniqueExtra = v.techniqueExtra;
    // The drawn mark moves along, so a variation that was already drawn still blocks a later
    // setMaterials.
    variation.drawn = v.drawn;
  }
  variations.del();
  return *this;
}

MeshPart& MeshPart::exclude(uint64_t mask) {
  if (!(mask & (base.componentMask() | render.flags))) return *this;
  // A part that has just a render mesh gets a temporary CPU mesh decoded from it, which is deleted
  // again at the end.
  const bool rebuilt = !base.hasElements();
  if (rebuilt) base.createFromRender(render);
  base.exclude(mask);
  if (render.vb.vtxNum) {
    render.create(base, ~uint64_t(0), 0x06);
    // The vertex flags are part of the shader key, so losing a component means choosing techniques
    // again.
    setShaders(0);
  }
  if (rebuilt) base.del();
  return *this;
}

bool MeshPart::hasMaterial() {
  // Variation 0 is loaded to get a definite answer, while the others count as having a material
  // while pending, without a load.
  resolveVariation(variation);
  if (variation.material || materials[0]) return true;
  for (const MeshVariation& v : variations)
    if (v.material || v.pendingId.valid()) return true;
  return false;
}

MeshPart& MeshPart::clearMaterials() {
  variation.material.clear();
  variation.drawMaterial = &MaterialDefault;
  variation.pendingId.zero();
  variation.pendingPath = Str();
  variations.del();
  for (MaterialPtr& m : materials) m.clear();
  return *this;
}

int MeshPart::vtxs() const {
  if (base.vtxs) return base.vtxs;
  // A CPU mesh with elements but no vertexes reports 0; the render mesh is asked just when the CPU
  // mesh is empty.
  return base.hasElements() ? 0 : render.vtxs();
}

bool MeshPart::getBox(Box& box) {
  if (base.vtxs) return base.getBox(box);
  return render.getBox(box);
}

MeshPart& MeshPart::scaleMove(const Vec& scale, const Vec& move) {
  // Both copies are changed together, or the CPU and render meshes would no longer describe the
  // same shape.
  base.scaleMove(scale, move);
  render.scaleMove(scale, move);
  return *this;
}

MeshPart& MeshPart::remapBones(CMemPtr<int16_t> map) {
  base.remapBones(map);
  render.remapBones(map);
  return *this;
}

}  // namespace OV
