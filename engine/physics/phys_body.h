// PhysBody: the collision description of an object or an area, a list of
// parts with a density, their bounding box and an optional physics
// material. "PHYS" files (body version 1 written, 0 and 1 read), and the
// single-part "PHSB" / "PHSP" files; the "PhysBody" cache.
#pragma once
#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/geometry/box.h"
#include "engine/memory/mems.h"
#include "engine/physics/phys_part.h"

namespace OV {

class File;
struct PhysMtrl;

class PhysBody {
 public:
  static constexpr uint32_t Version = 1;

  float density = 1;
  Box box{VecZero, VecZero};
  PhysMtrl* material = nullptr;  // counted, in the "Physics Material" cache
  Mems<PhysPart> parts;

  PhysBody() = default;
  PhysBody(const PhysBody&) = delete;
  PhysBody& operator=(const PhysBody&) = delete;
  ~PhysBody() { del(); }

  PhysBody& del();  // density 1, zero box, no material, no parts
  PhysBody& setMaterial(PhysMtrl* m);  // takes its own reference

  bool setBox();  // false and a zero box when no part has one
  float finalDensity() const;

  // path: the folder the material's name is resolved against.
  bool save(File& f, const char16_t* path = nullptr) const;
  bool saveData(File& f, const char16_t* path = nullptr) const;
  bool load(File& f, const char16_t* path = nullptr);
  bool loadData(File& f, const char16_t* path = nullptr);
  bool load(const Str& name);  // the cache's loader: the file's folder is the path
  bool loadAdd(File& f, const char16_t* path = nullptr);  // appends a second body
};

Cache<PhysBody>& PhysBodyCache();  // "PhysBody"

}  // namespace OV
