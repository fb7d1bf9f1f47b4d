// Object: a game object definition, a matrix, typed parameters, nested
// definitions, and references to a base definition, a mesh (and one of its
// variations) and a physical body, with a type from ObjType. A definition
// inherits what its override bits leave clear from its base. "OBJ\0" files
// (body version 7 written, 0 to 7 read), the "Object" cache.
//
// Map: override bits | the definition | the cache
#pragma once
#include <cstdint>

#include "engine/file/cache.h"
#include "engine/math/matrix.h"
#include "engine/memory/memc.h"
#include "engine/misc/uid.h"
#include "engine/world/param.h"

namespace OV {

class File;
class Mesh;
class PhysBody;

// --- Override bits (set: the definition's own value) ---
enum OBJ_FLAG : uint16_t {
  OBJ_OVR_SCALE = 0x001,
  OBJ_OVR_MESH = 0x002,
  OBJ_OVR_MESH_VARIATION = 0x004,
  OBJ_OVR_ALIGN = 0x008,
  OBJ_OVR_PHYS = 0x010,
  OBJ_OVR_TYPE = 0x020,
  OBJ_OVR_PLACEMENT = 0x040,
  OBJ_OVR_AUX = 0x080,
  OBJ_OVR_CONST = 0x100,
  OBJ_CONST = 0x200,  // re-created at every activation of its area
};

// --- The definition ---
class Object {
 public:
  static constexpr uint32_t Version = 7;
  static constexpr uint32_t Magic = 0x004A424F;  // "OBJ\0"
  static constexpr int MaxDepth = 64;            // nesting of sub-objects a file may hold

  Matrix matrix = Matrix(Matrix3Identity, Vec(0, 0, 0));
  Memc<Param> params;
  Memc<Object> sub_objs;
  uint16_t flags = 0;
  uint8_t align = 12;     // 2-bit codes: x bits 0-1, y 2-3, z 4-5
  uint8_t placement = 1;  // 0 object, 1 static terrain, 2 instanced, 3 none
  uint8_t aux = 0;
  UID type = UID(0, 0, 0, 0);
  Object* base = nullptr;  // counted, in the "Object" cache
  Mesh* mesh = nullptr;    // counted, in the "Mesh" cache
  uint32_t mesh_variation = 0;
  PhysBody* phys = nullptr;  // counted, in the "PhysBody" cache

  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() { del(); }

  Object& del();  // the defaults: empty lists, no references
  Object& setBase(Object* o);  // take a reference (updateBase not run)
  Object& setMesh(Mesh* m);
  Object& setPhys(PhysBody* p);

  Object& updateBase();
  Matrix matrixAligned() const;
  bool constant() const { return flags & OBJ_CONST; }
  int meshVariationIndex() const;

  bool save(File& f) const;  // the body
  bool loadData(File& f, const char16_t* path = nullptr);
  bool load(File& f, const char16_t* path = nullptr);  // "OBJ\0" and the body
  bool load(const Str& name);

 private:
  bool loadBody(File& f, const char16_t* path, int depth);
  bool loadV7(File& f, const char16_t* path, int depth);
  bool loadOld(File& f, const char16_t* path, uint32_t version, int depth);
  bool loadV0(File& f, int depth);
  bool saveBody(File& f, int depth) const;
  bool readLists(File& f, const char16_t* path, uint32_t version, int depth);
};

// --- The cache ---
Cache<Object>& ObjectCache();  // "Object"

}  // namespace OV
