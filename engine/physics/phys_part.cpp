// PhysPart: shapes and shared meshes, and the part record.
//
//   version 0: u8 (ignored), u8 type, float density; hull/mesh: i32 size +
//     cooked bytes; shape: u32 type + the 72-byte union (a ball's radius first)
//   1: u8 type, float density; hull/mesh: i32 size + cooked; shape: Shape
//   2: hull/mesh: u8 has_base (+ MeshBase body) before the cooked bytes
//   3: then the extra block      4: a Box before has_base
//   5: ball radius and centre after the box   6: the name after density
//
// A part loads only when an actor can be made of it: a finite density, a
// shape of a kind with a body and sane values, a cooked block that reads
// whole (or is cooked again from the source mesh).
//
// Map: life | meshes | bounds | saving | loading
#include "engine/physics/phys_part.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"

namespace OV {

// --- Life ---
PhysPart& PhysPart::operator=(const PhysPart& o) {
  if (this == &o) return *this;
  PhysMesh::addRef(o.mesh);
  PhysMesh::release(mesh);
  density = o.density;
  std::memcpy(name, o.name, sizeof(name));
  shape = o.shape;
  type = o.type;
  mesh = o.mesh;
  return *this;
}

PhysPart& PhysPart::del() {
  PhysMesh::release(mesh);
  density = 0;
  std::memset(name, 0, sizeof(name));
  shape = Shape();
  type = PHYS_NONE;
  return *this;
}

PhysPart& PhysPart::create(const Shape& s, float d) {
  del();
  shape = s;
  type = PHYS_SHAPE;
  density = d;
  return *this;
}

// --- Meshes ---
bool PhysPart::createMesh(const MeshBase& src, int cooking, bool create_physx) {
  del();
  if (!src.vtxPos || src.vtxs <= 0 || src.tris + src.quads <= 0) return true;
  PhysMesh temp;
  if (!temp.createMesh(src, cooking, create_physx)) return false;
  mesh = PhysMeshRegister(temp);
  type = PHYS_MESH;
  density = 1;
  return true;
}

bool PhysPart::createConvex(const MeshBase& src, bool create_physx) {
  del();
  if (!src.vtxPos || src.vtxs <= 0) return false;
  PhysMesh temp;
  if (!temp.cookConvex(src, true)) return false;
  temp.type = PHYS_CONVEX;
  temp.base = new MeshBase;
  temp.base->copy(src, MESH_VTX_POSITION | MESH_TRI_INDEX | MESH_QUAD_INDEX);
  temp.setBounds();
  if (create_physx) temp.createPhysx();
  mesh = PhysMeshRegister(temp);
  type = PHYS_CONVEX;
  density = 1;
  return true;
}

void PhysPart::createPhysx() {
  if (mesh) mesh->createPhysx();
}

// --- Bounds ---
bool PhysPart::box(Box& b) const {
  if ((type == PHYS_CONVEX || type == PHYS_MESH) && mesh) {
    b = mesh->box;
    return true;
  }
  if (type == PHYS_SHAPE) {
    b = Box(shape);
    return true;
  }
  b.zero();
  return false;
}

// --- Saving ---
bool PhysPart::save(File& f) const {
  f.putVarUInt(Version);
  f.put(type);
  f.put(density);
  f.putStr(name);
  if (type == PHYS_CONVEX || type == PHYS_MESH) {
    // A hull or mesh part without a record saves an empty one.
    static const PhysMesh empty;
    const PhysMesh& m = mesh ? *mesh : empty;
    f.put(m.box);
    f.put(m.ball.r);
    f.put(m.ball.pos);
    f.put(uint8_t(m.base ? 1 : 0));
    if (m.base) m.base->saveData(f);
    f.put(int32_t(m.cooked.elms()));
    f.put(m.cooked.data(), m.cooked.elms());
    if (m.extra.elms()) {
      f.putVarUInt(1);
      f.put(uint32_t(m.extra.elms()));
      f.put(m.extra.data(), m.extra.elms());
    } else {
      f.putVarUInt(0);
    }
  } else if (type == PHYS_SHAPE) {
    shape.save(f);
  }
  return f.ok;
}

// --- Loading ---
namespace {

// A length-prefixed block, its size held against the bytes left.
bool ReadBlock(File& f, int64_t size, Mems<uint8_t>* keep) {
  if (!f.ok || size < 0 || size > f.left() || size > INT32_MAX) return false;
  if (!keep) return f.getSome(nullptr, int(size)) == size;
  keep->setNumDiscard(int(size));
  return f.get(keep->data(), int(size));
}

bool FiniteFloats(const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
    float v;
    std::memcpy(&v, p + i, sizeof(v));
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool WithinReach(const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
    float v;
    std::memcpy(&v, p + i, sizeof(v));
    if (std::abs(v) > PhysPart::Reach) return false;
  }
  return true;
}

bool Ordered(const Box& b) { return b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z; }

// Unit axes at right angles, right-handed (within float noise).
bool Rotation(const Matrix3& m) {
  constexpr float Eps = 1e-3f;
  const bool unit =
      std::abs(m.x.length() - 1) < Eps && std::abs(m.y.length() - 1) < Eps && std::abs(m.z.length() - 1) < Eps;
  const bool square =
      std::abs(Dot(m.x, m.y)) < Eps && std::abs(Dot(m.y, m.z)) < Eps && std::abs(Dot(m.z, m.x)) < Eps;
  return unit && square && Dot(Cross(m.x, m.y), m.z) > 0;
}

// Why a shape's record of floats cannot make a body, or null.
const char* FloatsFault(const void* data, size_t bytes) {
  if (!FiniteFloats(data, bytes)) return "a shape with a value that is not a finite number";
  return WithinReach(data, bytes) ? nullptr : "a shape reaching beyond 100 km";
}

}  // namespace

bool PhysPart::loadShapeV0(File& f) {
  uint32_t t = f.getT<uint32_t>();
  uint8_t raw[sizeof(OBox)];
  if (!f.get(raw, int(sizeof(raw))) || t >= SHAPE_NUM) return false;
  shape = Shape();
  shape.type = uint8_t(t);
  if (t == SHAPE_BALL) {
    std::memcpy(&shape.ball.r, raw, sizeof(float));
    std::memcpy(&shape.ball.pos, raw + sizeof(float), sizeof(Vec));
  } else {
    std::memcpy(static_cast<void*>(&shape.obox), raw, sizeof(raw));
  }
  return true;
}

const char* PhysPart::ShapeFault(const Shape& s) {
  constexpr const char* Inverted = "a box whose minimum lies above its maximum";
  constexpr const char* Negative = "a shape with a negative radius or height";
  const char* why = nullptr;
  switch (s.type) {
    case SHAPE_NONE: return nullptr;
    case SHAPE_BOX:
      if ((why = FloatsFault(&s.box, sizeof(s.box)))) return why;
      return Ordered(s.box) ? nullptr : Inverted;
    case SHAPE_OBOX:
      if ((why = FloatsFault(&s.obox, sizeof(s.obox)))) return why;
      if (!Rotation(s.obox.matrix)) return "an oriented box whose matrix is not a rotation";
      return Ordered(s.obox.box) ? nullptr : Inverted;
    case SHAPE_BALL:
      if ((why = FloatsFault(&s.ball, sizeof(s.ball)))) return why;
      return s.ball.r >= 0 ? nullptr : Negative;
    case SHAPE_CAPSULE:
      if ((why = FloatsFault(&s.capsule, sizeof(s.capsule)))) return why;
      return s.capsule.r >= 0 && s.capsule.h >= 0 ? nullptr : Negative;
    case SHAPE_TUBE:
      if ((why = FloatsFault(&s.tube, sizeof(s.tube)))) return why;
      return s.tube.r >= 0 && s.tube.h >= 0 ? nullptr : Negative;
    case SHAPE_PLANE: return FloatsFault(&s.plane, sizeof(s.plane));
    default: return "a shape of a kind that makes no body";
  }
}

bool PhysPart::loadMesh(File& f, uint32_t version, const char** fault) {
  PhysMesh temp;
  temp.type = type;
  if (version >= 4) f.get(temp.box);
  if (version >= 5) {
    f.get(temp.ball.r);
    f.get(temp.ball.pos);
  }
  if (version >= 2 && f.getT<uint8_t>()) {
    temp.base = new MeshBase;
    if (!temp.base->loadData(f)) {
      if (fault) *fault = "its source mesh does not load";
      return false;
    }
  }
  if (!ReadBlock(f, f.getT<int32_t>(), &temp.cooked)) return false;
  if (version >= 3) {
    uint32_t kind = f.getVarUInt();
    if (kind) {
      if (!ReadBlock(f, f.getT<uint32_t>(), kind == 1 ? &temp.extra : nullptr)) return false;
    }
  }
  if (!f.ok) return false;
  if (const char* why = temp.checkCooked()) {
    if (fault) *fault = why;
    return false;
  }
  if (version <= 4) temp.setBounds();
  mesh = PhysMeshRegister(temp);
  return true;
}

bool PhysPart::load(File& f, const char** fault) {
  del();
  uint32_t version = f.getVarUInt();
  if (!f.ok || version > Version) return false;
  if (version == 0) f.getT<uint8_t>();
  type = f.getT<uint8_t>();
  density = f.getT<float>();
  if (version >= 6) f.getStr(name, NameLength);
  bool ok = f.ok;
  if (ok && type > PHYS_MESH) ok = false;
  if (ok && !(std::abs(density) <= MaxDensity)) {
    if (fault) *fault = "a density that is not a finite number up to 100000";
    ok = false;
  }
  if (ok && (type == PHYS_CONVEX || type == PHYS_MESH)) ok = loadMesh(f, version, fault);
  if (ok && type == PHYS_SHAPE) ok = version == 0 ? loadShapeV0(f) : shape.load(f);
  if (ok && f.ok && type == PHYS_SHAPE) {
    if (const char* why = ShapeFault(shape)) {
      if (fault) *fault = why;
      ok = false;
    }
  }
  if (ok && f.ok) return true;
  del();
  return false;
}

}  // namespace OV
