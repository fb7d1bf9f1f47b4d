// Object definitions: references, inheritance, the aligned matrix, saving
// the current body and the cache. Reading every version is object_file.cpp.
//
// Map: life and references | inheritance | aligned matrix | saving | cache
#include "engine/world/object.h"

#include "engine/file/file.h"
#include "engine/geometry/box.h"
#include "engine/geometry/shapes.h"
#include "engine/mesh/mesh.h"
#include "engine/misc/path.h"
#include "engine/physics/phys_body.h"

namespace OV {

// --- Life and references ---
namespace {

// The new value gains its reference before the old one loses its own, so setting the same pointer
// again cannot drop the count to zero in between.
template <typename T> void Take(Cache<T>& cache, T*& slot, T* value) {
  if (value) cache.addRef(value);
  if (slot) cache.release(slot);
  slot = value;
}

}  // namespace

Object& Object::del() {
  params.clear();
  sub_objs.clear();
  // The setters give the references back to their caches; plain null assignments would leak them.
  setBase(nullptr).setMesh(nullptr).setPhys(nullptr);
  matrix = Matrix(Matrix3Identity, VecZero);
  flags = 0;
  // The value updateBase also uses without a base: 12 is binary 001100, so mode 3 on y and none on
  // x and z.
  align = 12;
  placement = 1;
  aux = 0;
  type.zero();
  mesh_variation = 0;
  return *this;
}

Object& Object::setBase(Object* o) {
  Take(ObjectCache(), base, o);
  return *this;
}
Object& Object::setMesh(Mesh* m) {
  Take(MeshCache(), mesh, m);
  return *this;
}
Object& Object::setPhys(PhysBody* p) {
  Take(PhysBodyCache(), phys, p);
  return *this;
}

// --- Inheritance ---
Object& Object::updateBase() {
  // Fields whose override bit is clear follow the base, or fall back to a default without one. The
  // base's values are read as they stand, so it must be up to date before this object is.
  const Object* b = base;
  if (!(flags & OBJ_OVR_TYPE)) type = b ? b->type : UID(0, 0, 0, 0);
  if (!(flags & OBJ_OVR_MESH)) setMesh(b ? b->mesh : nullptr);
  if (!(flags & OBJ_OVR_MESH_VARIATION)) mesh_variation = b ? b->mesh_variation : 0;
  if (!(flags & OBJ_OVR_PHYS)) setPhys(b ? b->phys : nullptr);
  if (!(flags & OBJ_OVR_ALIGN)) align = b ? b->align : 12;
  if (!(flags & OBJ_OVR_PLACEMENT)) placement = b ? b->placement : 1;
  if (!(flags & OBJ_OVR_AUX)) aux = b ? b->aux : 0;
  // Just the OBJ_CONST bit is replaced; the override bits stay the object's own.
  if (!(flags & OBJ_OVR_CONST)) flags = uint16_t((flags & ~OBJ_CONST) | (b ? b->flags & OBJ_CONST : 0));
  if (!(flags & OBJ_OVR_SCALE)) {
    if (b) {
      Vec* axes[3] = {&matrix.x, &matrix.y, &matrix.z};
      const Vec* from[3] = {&b->matrix.x, &b->matrix.y, &b->matrix.z};
      for (int i = 0; i < 3; i++) {
        float len = axes[i]->length();
        // Keeps the axis direction and takes the base's length: length 2 under a base of 3 is
        // multiplied by 1.5. A zero axis is left alone, as it would divide by zero.
        if (len > 0) *axes[i] *= from[i]->length() / len;
      }
    } else {
      static_cast<Matrix3&>(matrix).normalizeSafe();
    }
  }
  return *this;
}

int Object::meshVariationIndex() const {
  if (!mesh_variation) return 0;
  if (!mesh) return -1;
  return mesh->variationFind(mesh_variation);
}

// --- Aligned matrix ---
Matrix Object::matrixAligned() const {
  if (!(align & 0x3F)) return matrix;
  Box world;
  bool found = false;
  auto include = [&](const Box& b) {
    if (found)
      world.include(b);
    else
      world = b;
    found = true;
  };
  // Bounds come from the physics parts, else from the mesh, else from a ball around the position.
  if (phys)
    for (int i = phys->parts.elms() - 1; i >= 0; i--) {
      const PhysPart& p = phys->parts[i];
      Box b;
      if (p.type == PHYS_SHAPE)
        include(Box(p.shape.transformed(matrix)));
      else if (p.box(b))
        include(Box(OBox(b, matrix)));
    }
  if (!found && mesh && (mesh->parts.elms() || mesh->levels() > 1)) {
    Extent e = mesh->ext;
    include(Box(e.mul(matrix)));
  }
  if (!found) include(Box(Ball(0.5f * matrix.avgScale(), matrix.pos)));
  Matrix out = matrix;
  float* pos[3] = {&out.pos.x, &out.pos.y, &out.pos.z};
  const float mins[3] = {world.min.x, world.min.y, world.min.z}, maxs[3] = {world.max.x, world.max.y, world.max.z};
  for (int axis = 0; axis < 3; axis++) {
    float p = *pos[axis];
    // Two bits an axis, x lowest. The position moves by its distance from the box's max, centre or
    // min, which then lands on the original position: with p = 10 and min = 9.5, mode 3 gives 10.5
    // and the box's low side rises to 10.
    switch ((align >> (2 * axis)) & 3) {
      case 1: *pos[axis] = 2 * p - maxs[axis]; break;
      case 2: *pos[axis] = 2 * p - (mins[axis] + maxs[axis]) * 0.5f; break;
      case 3: *pos[axis] = 2 * p - mins[axis]; break;
      default: break;
    }
  }
  return out;
}

// --- Saving ---
namespace {

template <typename T> UID IdOf(Cache<T>& cache, const T* data) {
  return data ? cache.id(data) : UID(0, 0, 0, 0);
}

}  // namespace

bool Object::save(File& f) const { return saveBody(f, 0); }

bool Object::saveBody(File& f, int depth) const {
  // Bounds the recursion over sub-objects; a deeper tree makes the whole save fail.
  if (depth > MaxDepth) return false;
  f.put(uint8_t(Version));
  f.put(flags);
  f.put(matrix);
  f.putUID(IdOf(ObjectCache(), base));
  // The flags written above tell a reader which of these optional fields follow, so their order is
  // part of the format.
  if (flags & OBJ_OVR_TYPE) f.put(type);
  if (flags & OBJ_OVR_MESH) f.putUID(IdOf(MeshCache(), mesh));
  if (flags & OBJ_OVR_MESH_VARIATION) f.put(mesh_variation);
  if (flags & OBJ_OVR_PHYS) f.putUID(IdOf(PhysBodyCache(), phys));
  if (flags & OBJ_OVR_PLACEMENT) f.put(placement);
  if (flags & OBJ_OVR_AUX) f.put(aux);
  if (flags & OBJ_OVR_ALIGN) f.put(align);
  f.putVarUInt(uint32_t(params.elms()));
  for (const Param& p : params)
    if (!p.save(f)) return false;
  f.putVarUInt(uint32_t(sub_objs.elms()));
  for (const Object& o : sub_objs)
    if (!o.saveBody(f, depth + 1)) return false;
  return f.ok;
}

// --- Cache ---
bool Object::load(File& f, const char16_t* path) {
  // A wrong or unreadable header leaves an emptied object with its references released.
  if (f.getT<uint32_t>() != Magic || !f.ok) return del(), false;
  return loadData(f, path);
}

bool Object::load(const Str& name) {
  File f;
  if (!f.openRead(name)) return del(), false;
  Str dir = FileDir(name);
  return load(f, dir.text());
}

template <>
bool ClassFunc<Object>::LoadName(void* data, const Str& name) {
  return static_cast<Object*>(data)->load(name);
}

Cache<Object>& ObjectCache() {
  static Cache<Object>* cache = new Cache<Object>("Object", 64);  // outlives del at exit
  return *cache;
}

}  // namespace OV
