// Reading object definition bodies of every version (0 to 7).
//
// Each list count is held against the bytes left before anything is
// allocated, and sub-objects nest at most Object::MaxDepth deep, so a hostile
// file can neither exhaust memory nor the stack. References go through the
// caches without ending the program: one that does not load fails the read.
//
// Map: references and strings | version 7 | versions 1 to 6 | version 0 |
//      the entry
#include <algorithm>
#include <cstring>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/memory/sort.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/obj_type.h"
#include "engine/mesh/skeleton.h"
#include "engine/physics/phys_body.h"
#include "engine/world/object.h"

namespace OV {
namespace {

// --- References and strings ---
template <typename T> bool RefById(Cache<T>& cache, const UID& id, const char16_t* path, T*& out) {
  // Clearing the result first keeps the two outcomes apart: an invalid UID means "no reference"
  // and succeeds with null, while a valid UID that the cache cannot supply also gives null but
  // returns false and so fails the read.
  out = nullptr;
  if (!id.valid()) return true;
  out = cache.get(id, path, true);
  return out != nullptr;
}

// The same contract as RefById for the formats that store names: an empty name is a valid absence,
// not an error.
template <typename T> bool RefByName(Cache<T>& cache, const Str& name, const char16_t* path, T*& out) {
  out = nullptr;
  if (!name.is()) return true;
  out = cache.get(name.text(), path, true);
  return out != nullptr;
}

// The string form of each older version.
Str OldString(File& f, uint32_t version) {
  // Covers versions 1 to 6 of the object body. Version 0 stores its references in fixed fields
  // instead and reads them with Fixed256.
  if (version >= 4) return f.getStr32();
  if (version == 3) return f.getStr16Raw32();
  return Str(f.getStr8Raw32());
}

// Takes 256 bytes however short the text is, so the next field starts at the right place. The
// extra last byte of the buffer stays zero and ends a string that fills the whole field.
Str Fixed256(File& f) {
  char buf[257] = {};
  f.get(buf, 256);
  return Str(buf);
}

// An unknown name gives the zero UID rather than a failure. loadV0 relies on this when it tests
// the type before setting the type's override bit.
UID TypeByName(const Str& name) {
  int i = ObjType.find(name.text());
  return i >= 0 ? ObjType[i].id : UID(0, 0, 0, 0);
}

// Minimum bytes of one record, so counts can be held against the bytes left.
constexpr int64_t MinParamBytes = 2, MinObjectBytes = 8;

}  // namespace

// Adopts a reference taken by the cache (already counted).
template <typename T> static void Adopt(Cache<T>& cache, T*& slot, T* taken) {
  // No count is added here, because the cache added it when the reference was fetched. Callers
  // adopt only after a successful fetch, so a failed one leaves the slot as it was.
  if (slot) cache.release(slot);
  slot = taken;
}

bool Object::readLists(File& f, const char16_t* path, uint32_t version, int depth) {
  // The count is widened to 64 bits and compared with a quotient, so the check itself cannot
  // overflow. With 10 bytes left, at most 5 parameters are accepted.
  int64_t nparams = version == 7 ? int64_t(f.getVarUInt()) : int64_t(f.getT<uint32_t>());
  if (!f.ok || nparams > f.left() / MinParamBytes) return false;
  params.setNum(int(nparams));
  for (Param& p : params) {
    // Parameters in a version 0 body have a fixed layout with no version of their own. In later
    // bodies each one starts with its own version, independent of the object's.
    bool ok = version == 0 ? p.loadOld(f) : p.load(f, path);
    if (!ok) return false;
  }
  // This count can only be read once every parameter is consumed, since their sizes vary, and it
  // is checked against what then remains.
  int64_t nsubs = version == 7 ? int64_t(f.getVarUInt()) : int64_t(f.getT<uint32_t>());
  if (!f.ok || nsubs > f.left() / MinObjectBytes) return false;
  sub_objs.setNum(int(nsubs));
  // Each sub-object carries its own version, so one body may nest bodies of different versions.
  // The first failure ends the read, and the outermost loadBody clears the partly filled tree.
  for (Object& o : sub_objs)
    if (!o.loadBody(f, version == 0 ? nullptr : path, depth + 1)) return false;
  return f.ok;
}

// --- Version 7 ---
bool Object::loadV7(File& f, const char16_t* path, int depth) {
  // The flags come first because they decide which later fields exist. The matrix and base UID are
  // stored unconditionally; a field whose bit is clear takes no bytes and keeps the default set by
  // del() until updateBase runs.
  flags = f.getT<uint16_t>();
  f.get(matrix);
  Object* b = nullptr;
  if (!RefById(ObjectCache(), f.getUID(), path, b)) return false;
  Adopt(ObjectCache(), base, b);
  if (flags & OBJ_OVR_TYPE) f.get(type);
  if (flags & OBJ_OVR_MESH) {
    Mesh* m = nullptr;
    if (!RefById(MeshCache(), f.getUID(), path, m)) return false;
    Adopt(MeshCache(), mesh, m);
  }
  if (flags & OBJ_OVR_MESH_VARIATION) f.get(mesh_variation);
  if (flags & OBJ_OVR_PHYS) {
    PhysBody* p = nullptr;
    if (!RefById(PhysBodyCache(), f.getUID(), path, p)) return false;
    Adopt(PhysBodyCache(), phys, p);
  }
  if (flags & OBJ_OVR_PLACEMENT) f.get(placement);
  if (flags & OBJ_OVR_AUX) f.get(aux);
  if (flags & OBJ_OVR_ALIGN) f.get(align);
  return f.ok && readLists(f, path, 7, depth);
}

// --- Versions 1 to 6 ---
namespace {

// Versions 2-5: one byte when bit 0x040 is set.
void LegacyPlacement(Object& o, uint8_t code) {
  // Needs the base already adopted, since the constant bits are written only where the result must
  // differ from the base.
  const bool base_const = o.base && o.base->constant();
  o.placement = code == 2 ? 1 : code == 3 ? 2 : code == 4 ? 3 : 0;
  // Code 1 meant a constant object: placement 0 plus both constant bits, unless the base is
  // already constant.
  if (code == 1) {
    if (!base_const) o.flags |= OBJ_OVR_CONST | OBJ_CONST;
  } else if (code < 2 || code > 4) {
    // Only code 0 and codes above 4 get here. They mean a plain object, so a constant base has to
    // be overridden explicitly; codes 2 to 4 leave the constant bits alone.
    if (base_const) o.flags = uint16_t((o.flags | OBJ_OVR_CONST) & ~OBJ_CONST);
  }
}

// Versions 0 and 1: the old bit 0x080 was "constant".
void LegacyConstant(Object& o) {
  const bool base_const = o.base && o.base->constant();
  const bool was_const = o.flags & 0x080;
  o.flags |= OBJ_OVR_PLACEMENT;
  o.placement = 0;
  if (was_const) {
    // In the current layout this bit is OBJ_OVR_AUX, so it must not survive. With no constant
    // base, old flags 0x082 become 0x342: mesh, placement and the two constant bits.
    o.flags &= uint16_t(~0x080);
    if (!base_const) o.flags |= OBJ_OVR_CONST | OBJ_CONST;
  } else if (base_const) {
    o.flags = uint16_t((o.flags | OBJ_OVR_CONST) & ~OBJ_CONST);
  }
}

}  // namespace

bool Object::loadOld(File& f, const char16_t* path, uint32_t version, int depth) {
  if (version == 1) f.getT<uint8_t>();
  // Before version 6 the flags were one byte, too narrow for OBJ_OVR_CONST and OBJ_CONST, which
  // the Legacy helpers derive instead.
  flags = version == 6 ? f.getT<uint16_t>() : f.getT<uint8_t>();
  f.get(matrix);
  // All three axes lying along x cannot form a usable basis, so the x axis length is taken as a
  // uniform scale. An x axis of (2, 0, 0) gives an identity scaled by 2; the position is
  // untouched.
  if (version == 1 && !matrix.x.y && !matrix.x.z && !matrix.y.y && !matrix.y.z && !matrix.z.y && !matrix.z.z)
    static_cast<Matrix3&>(matrix) = Matrix3(Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1)).scale(matrix.x.length());
  Object* b = nullptr;
  if (!RefByName(ObjectCache(), OldString(f, version), path, b)) return false;
  Adopt(ObjectCache(), base, b);
  Str type_name;
  if (flags & OBJ_OVR_TYPE) {
    if (version == 6) {
      // Version 6 stores both the name and the UID. The name is read only to step over it.
      OldString(f, version);
      f.get(type);
    } else {
      type_name = OldString(f, version);
      type = TypeByName(type_name);
    }
  }
  if (flags & OBJ_OVR_MESH) {
    Mesh* m = nullptr;
    if (!RefByName(MeshCache(), OldString(f, version), path, m)) return false;
    Adopt(MeshCache(), mesh, m);
  }
  if (flags & OBJ_OVR_MESH_VARIATION) {
    // The variation was stored by name, and that name is dropped. The bit is cleared with it, so
    // the definition does not claim a variation of its own.
    OldString(f, version);
    flags &= uint16_t(~OBJ_OVR_MESH_VARIATION);
  }
  Str skeleton;
  // In these two versions bit 0x080 announced a skeleton name. It is cleared once the name is
  // read, so that it does not later count as an override of aux.
  if ((version == 3 || version == 4) && (flags & OBJ_OVR_AUX)) {
    Str name = OldString(f, version);
    Skeleton* s = name.is() ? SkeletonCache().get(name.text(), path, false) : nullptr;
    if (name.is() && !s) return false;
    if (s) skeleton = SkeletonCache().name(s);
    flags &= uint16_t(~OBJ_OVR_AUX);
  }
  // Version 2 has no bytes behind this bit, so it is simply dropped.
  if (version == 2) flags &= uint16_t(~OBJ_OVR_AUX);
  if (flags & OBJ_OVR_PHYS) {
    PhysBody* p = nullptr;
    if (!RefByName(PhysBodyCache(), OldString(f, version), path, p)) return false;
    Adopt(PhysBodyCache(), phys, p);
  }
  if (version >= 2) {
    if (flags & OBJ_OVR_PLACEMENT) {
      uint8_t code = f.getT<uint8_t>();
      if (version == 6)
        placement = code;
      else
        LegacyPlacement(*this, code);
    }
    if (version >= 5 && (flags & OBJ_OVR_AUX)) f.get(aux);
    if (flags & OBJ_OVR_ALIGN) f.get(align);
  } else {
    if (flags & OBJ_OVR_ALIGN) f.get(align);
    LegacyConstant(*this);
  }
  if (!f.ok || !readLists(f, path, version, depth)) return false;
  // Added after readLists, which sets the size of the parameter list from the file. The stable
  // sort keeps parameters that compare equal in their existing order, the new one last.
  if (skeleton.is()) {
    Param& p = params.New();
    p.type = PARAM_STR;
    p.name = "skeleton";
    p.text = skeleton;
    std::stable_sort(params.begin(), params.end(),
                     [](const Param& a, const Param& b) { return CompareNameValue(a, b) < 0; });
  }
  // loadBody leaves updateBase to this block for these versions, because the placement rule below
  // must follow it.
  if (version >= 2 && version <= 5) {
    updateBase();
    bool other_type = (flags & OBJ_OVR_TYPE) && Compare(type_name.text(), u"OBJ_STATIC", false) != 0;
    // Without a base or a placement of its own, a definition would keep the default 1, static
    // terrain. Parameters, sub-objects or a type other than OBJ_STATIC mark it as an object, so
    // one with a single parameter gets placement 0.
    if (!(flags & OBJ_OVR_PLACEMENT) && !base && (params.elms() || other_type || sub_objs.elms())) {
      flags |= OBJ_OVR_PLACEMENT;
      placement = 0;
    }
  }
  return true;
}

// --- Version 0 ---
bool Object::loadV0(File& f, int depth) {
  f.getT<uint8_t>();
  uint8_t code = f.getT<uint8_t>();
  static const char16_t* const codes[] = {u"OBJ_NONE", u"OBJ_STATIC", u"OBJ_CHR", u"OBJ_ITEM", u"OBJ_DOOR"};
  // Codes past the table fall back to the first entry: 3 gives OBJ_ITEM, 9 gives OBJ_NONE.
  type = TypeByName(Str(codes[code <= 4 ? code : 0]));
  flags = f.getT<uint8_t>();
  // The code is the definition's own type: inheritance must not clear it.
  if (type.valid()) flags |= OBJ_OVR_TYPE;
  f.get(matrix);
  Object* b = nullptr;
  if (!RefByName(ObjectCache(), Fixed256(f), nullptr, b)) return false;
  Adopt(ObjectCache(), base, b);
  if (flags & OBJ_OVR_MESH) {
    Mesh* m = nullptr;
    if (!RefByName(MeshCache(), Fixed256(f), nullptr, m)) return false;
    Adopt(MeshCache(), mesh, m);
  }
  if (flags & OBJ_OVR_MESH_VARIATION) {
    Fixed256(f);
    flags &= uint16_t(~OBJ_OVR_MESH_VARIATION);
  }
  if (flags & OBJ_OVR_PHYS) {
    PhysBody* p = nullptr;
    if (!RefByName(PhysBodyCache(), Fixed256(f), nullptr, p)) return false;
    Adopt(PhysBodyCache(), phys, p);
  }
  if (flags & OBJ_OVR_ALIGN) f.get(align);
  // Must follow the base, whose constant state it compares with.
  LegacyConstant(*this);
  return f.ok && readLists(f, nullptr, 0, depth);
}

// --- The entry ---
bool Object::loadBody(File& f, const char16_t* path, int depth) {
  // Starting from the defaults lets the readers skip absent fields and makes reuse of a filled
  // object possible.
  del();
  // The outermost body has depth 0, so depth 64 is still read and 65 is refused before any byte is
  // consumed.
  if (depth > MaxDepth) return false;
  uint32_t version = f.getVarUInt();
  bool ok = f.ok;
  if (ok && version == 7)
    ok = loadV7(f, path, depth);
  else if (ok && version >= 1 && version <= 6)
    ok = loadOld(f, path, version, depth);
  else if (ok && version == 0)
    ok = loadV0(f, depth);
  else
    ok = false;
  if (ok && f.ok) {
    // Versions 2 to 5 have already done this inside loadOld.
    if (version < 2 || version > 5) updateBase();
    return true;
  }
  // Gives back references adopted before the failure, so a failed read leaves an empty definition.
  del();
  return false;
}

bool Object::loadData(File& f, const char16_t* path) { return loadBody(f, path, 0); }

}  // namespace OV
