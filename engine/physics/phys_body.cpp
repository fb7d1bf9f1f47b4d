// PhysBody: parts, box, material and the body files.
//
//   file: 4-byte magic; "PHYS" → body; "PHSB" / "PHSP" → one part
//   body version 0: u8 (skipped), u32 part count, u8 (skipped), float
//     density, the parts; box from the parts
//   body version 1: u8 1, float density, Box, material name (32-bit length
//     string, empty for none), var-uint part count, the parts
//
// Map: life | bounds and density | saving | loading | cache
#include "engine/physics/phys_body.h"

#include <cmath>
#include <cstring>

#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/misc/path.h"
#include "engine/physics/phys_mtrl.h"

namespace OV {

// --- Life ---
PhysBody& PhysBody::del() {
  parts.del();
  setMaterial(nullptr);
  density = 1;
  box.zero();
  return *this;
}

PhysBody& PhysBody::setMaterial(PhysMtrl* m) {
  if (m) PhysMtrlCache().addRef(m);
  if (material) PhysMtrlCache().release(material);
  material = m;
  return *this;
}

// --- Bounds and density ---
bool PhysBody::setBox() {
  bool found = false;
  for (int i = parts.elms() - 1; i >= 0; i--) {
    const PhysPart& p = parts[i];
    bool counts = p.type == PHYS_SHAPE || ((p.type == PHYS_CONVEX || p.type == PHYS_MESH) && p.mesh);
    Box b;
    if (!counts || !p.box(b)) continue;
    if (found)
      box.include(b);
    else
      box = b;
    found = true;
  }
  if (!found) box.zero();
  return found;
}

float PhysBody::finalDensity() const { return material ? density * material->density() : density; }

// --- Saving ---
bool PhysBody::saveData(File& f, const char16_t* path) const {
  f.putVarUInt(Version);
  f.put(density);
  f.put(box);
  f.putStr32(material ? Str(PhysMtrlCache().name(material, path)) : Str());
  f.putVarUInt(uint32_t(parts.elms()));
  for (const PhysPart& p : parts)
    if (!p.save(f)) return false;
  return f.ok;
}

bool PhysBody::save(File& f, const char16_t* path) const {
  f.put("PHYS", 4);
  return saveData(f, path);
}

// --- Loading ---
namespace {

// One part; a part that was read whole but cannot make a body says why.
bool LoadPart(PhysPart& part, File& f, int index) {
  const char* fault = nullptr;
  if (part.load(f, &fault)) return true;
  if (!fault) return false;
  Str line = "Physical body refused: part ";
  line += int32_t(index);
  line += ": ";
  line += fault;
  LogLine(line);
  return false;
}

}  // namespace

bool PhysBody::loadData(File& f, const char16_t* path) {
  del();
  uint32_t version = f.getVarUInt();
  int64_t count = -1;
  bool ok = f.ok;
  if (ok && version == 0) {
    f.getT<uint8_t>();
    count = f.getT<uint32_t>();
    f.getT<uint8_t>();
    density = f.getT<float>();
  } else if (ok && version == 1) {
    density = f.getT<float>();
    f.get(box);
    Str mtrl;
    f.getStr32(mtrl);
    if (f.ok && mtrl.is()) {
      PhysMtrl* m = PhysMtrlCache().get(mtrl.text(), path);
      setMaterial(m);
      if (m) PhysMtrlCache().release(m);  // setMaterial took its own reference
    }
    count = f.getVarUInt();
  } else {
    ok = false;
  }
  if (ok && f.ok && !(std::abs(density) <= PhysPart::MaxDensity)) {
    LogLine("Physical body refused: a density that is not a finite number up to 100000");
    ok = false;
  }
  // Every part takes at least its version, type and density.
  ok = ok && f.ok && count >= 0 && count <= f.left() / 6;
  if (ok) {
    parts.setNum(int(count));
    for (int i = 0; ok && i < parts.elms(); i++) ok = LoadPart(parts[i], f, i);
  }
  if (ok && f.ok) {
    if (version == 0) setBox();
    return true;
  }
  del();
  return false;
}

bool PhysBody::load(File& f, const char16_t* path) {
  char magic[4] = {};
  if (!f.get(magic, 4)) return del(), false;
  if (!std::memcmp(magic, "PHYS", 4)) return loadData(f, path);
  del();
  if (std::memcmp(magic, "PHSB", 4) && std::memcmp(magic, "PHSP", 4)) return false;
  parts.setNum(1);
  if (!LoadPart(parts[0], f, 0) || !f.ok) return del(), false;
  setBox();
  return true;
}

bool PhysBody::load(const Str& name) {
  File f;
  if (!f.openRead(name)) return del(), false;
  Str dir = FileDir(name);
  return load(f, dir.text());
}

bool PhysBody::loadAdd(File& f, const char16_t* path) {
  if (!parts.elms()) return load(f, path);
  PhysBody other;
  if (!other.load(f, path)) return false;
  if (!other.parts.elms()) return true;
  density = (density + other.density) * 0.5f;
  box.include(other.box);
  int at = parts.addNum(other.parts.elms());
  for (int i = 0; i < other.parts.elms(); i++) {
    // Moved: the references change hands without a count.
    std::memcpy(static_cast<void*>(&parts[at + i]), &other.parts[i], sizeof(PhysPart));
    new (&other.parts[i]) PhysPart;
  }
  return true;
}

// --- Cache ---
template <>
bool ClassFunc<PhysBody>::LoadName(void* data, const Str& name) {
  return static_cast<PhysBody*>(data)->load(name);
}

Cache<PhysBody>& PhysBodyCache() {
  static Cache<PhysBody>* cache = new Cache<PhysBody>("PhysBody", 64);  // outlives del at exit
  return *cache;
}

}  // namespace OV
