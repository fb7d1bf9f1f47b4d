// PhysMtrl: the backend material's creation and release, the clamping
// setters that pass only changed values on, the "PHMT" reader and saver, and
// the "Physics Material" cache.
//
// Map: life | setters | file | cache
#include "engine/physics/phys_mtrl.h"

#include "engine/file/file.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"

namespace OV {

namespace {

constexpr uint32_t PhmtMagic = 0x544D4850;  // "PHMT"

// NaN counts as below every limit.
float AtLeast0(float v) { return v > 0 ? v : 0; }
float Unit(float v) { return v > 1 ? 1 : AtLeast0(v); }

}  // namespace

// --- Life ---

PhysMtrl& PhysMtrl::create() {
  if (!material) {
    Physics.lock.enterWrite();
    if (Physx.physics) {
      material = phys_backend::CreateMaterial(0, 0, 0);
      material->user = this;
      bounciness = friction_static = friction_dynamic = 0;  // what the new material holds
    }
    Physics.lock.leaveWrite();
  }
  setBounciness(0).setFrictionStatic(0).setFrictionDynamic(0);
  if (material) {
    phys_backend::SetRestitutionCombine(material, PHYS_COMBINE_AVERAGE);
    phys_backend::SetFrictionCombine(material, PHYS_COMBINE_AVERAGE);
  }
  density_ = 1;
  damping_ = adamping_ = 0.05f;
  return *this;
}

PhysMtrl& PhysMtrl::del() {
  if (!material) return *this;
  const bool locked = Physics.lock.isInitialised();
  if (locked) Physics.lock.enterWrite();
  // Without the physics object the material went with it.
  if (Physx.physics) {
    material->user = nullptr;
    phys_backend::ReleaseMaterial(material);
  }
  material = nullptr;
  if (locked) Physics.lock.leaveWrite();
  return *this;
}

// --- Setters ---

PhysMtrl& PhysMtrl::setBounciness(float v) {
  v = Unit(v);
  if (v == bounciness) return *this;
  bounciness = v;
  if (material) phys_backend::SetRestitution(material, v);
  return *this;
}

PhysMtrl& PhysMtrl::setFrictionStatic(float v) {
  v = AtLeast0(v);
  if (v == friction_static) return *this;
  friction_static = v;
  if (material) phys_backend::SetStaticFriction(material, v);
  return *this;
}

PhysMtrl& PhysMtrl::setFrictionDynamic(float v) {
  v = AtLeast0(v);
  if (v == friction_dynamic) return *this;
  friction_dynamic = v;
  if (material) phys_backend::SetDynamicFriction(material, v);
  return *this;
}

PhysMtrl& PhysMtrl::setBouncinessMode(int mode) {
  if (material && uint32_t(mode) <= PHYS_COMBINE_MAX) phys_backend::SetRestitutionCombine(material, uint8_t(mode));
  return *this;
}

PhysMtrl& PhysMtrl::setFrictionMode(int mode) {
  if (material && uint32_t(mode) <= PHYS_COMBINE_MAX) phys_backend::SetFrictionCombine(material, uint8_t(mode));
  return *this;
}

// --- File ---

namespace {

bool Load(PhysMtrl& m, File& f) {
  m.create();
  const uint32_t magic = f.getT<uint32_t>();
  const uint32_t version = f.getVarUInt();
  if (f.ok && magic == PhmtMagic && version == 0) {
    const float b = f.getT<float>(), fs = f.getT<float>(), fd = f.getT<float>();
    const float density = f.getT<float>(), damping = f.getT<float>(), adamping = f.getT<float>();
    const uint8_t bmode = f.getT<uint8_t>(), fmode = f.getT<uint8_t>();
    if (f.getT<uint8_t>() == 1) {  // anisotropic friction: read and kept nowhere
      uint8_t skipped[4 + 4 + 12];
      f.get(skipped, int(sizeof(skipped)));
    }
    if (f.ok) {
      m.setBounciness(b).setFrictionStatic(fs).setFrictionDynamic(fd);
      m.density_ = AtLeast0(density);
      m.damping_ = AtLeast0(damping);
      m.adamping_ = AtLeast0(adamping);
      m.setBouncinessMode(bmode).setFrictionMode(fmode);
      return true;
    }
  }
  m.create();
  return false;
}

}  // namespace

// The whole load under the physics lock (a cache's lock, then the physics
// lock): physics' delete frees the backend materials and clears their
// records' pointers, never while a load is setting one.
bool PhysMtrl::load(File& f) {
  const bool locked = Physics.lock.isInitialised();
  if (locked) Physics.lock.enterWrite();
  const bool ok = Load(*this, f);
  if (locked) Physics.lock.leaveWrite();
  return ok;
}

bool PhysMtrl::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    create();
    return false;
  }
  return load(f);
}

bool SavePhysMtrl(File& f, const PhysMtrlFile& m) {
  f.put(PhmtMagic);
  f.putVarUInt(0);
  const float values[6] = {m.bounciness, m.friction_static, m.friction_dynamic, m.density, m.damping, m.adamping};
  f.put(values, int(sizeof(values)));
  f.put(m.bounciness_mode);
  f.put(m.friction_mode);
  f.put(uint8_t(0));  // no anisotropic friction
  return f.ok;
}

// --- Cache ---

template <>
bool ClassFunc<PhysMtrl>::LoadName(void* data, const Str& name) {
  return static_cast<PhysMtrl*>(data)->load(name);
}

Cache<PhysMtrl>& PhysMtrlCache() {
  static Cache<PhysMtrl>* cache = new Cache<PhysMtrl>("Physics Material", 64);  // outlives del at exit
  return *cache;
}

}  // namespace OV
