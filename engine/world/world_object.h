// Game::WorldObject: the base of every live object of the world, kept in its
// type's container (a Map by UID), standing in the area under its position,
// saved into that area when it leaves the simulation. The classes themselves
// belong to the game; ObjClass is the identity the world keeps of each one.
#pragma once
#include <cstdint>
#include <typeinfo>

#include "engine/math/vec.h"
#include "engine/memory/map.h"
#include "engine/misc/uid.h"

namespace OV {

class File;
class Object;

// The key order of the object containers (Map<UID, T>).
inline int Compare(const UID& a, const UID& b) {
  if (a.h[1] != b.h[1]) return a.h[1] < b.h[1] ? -1 : 1;
  if (a.h[0] != b.h[0]) return a.h[0] < b.h[0] ? -1 : 1;
  return 0;
}

namespace Game {

class Area;

class WorldObject {
 public:
  uint8_t constant = 0;      // bit 0: from the area's data, re-created at every activation, never saved
  int32_t type_index = -1;   // cached index of its type in ObjType
  UID id = UID(0, 0, 0, 0);  // its key in its type's container
  Area* area = nullptr;      // the area it stands in

  virtual ~WorldObject() = default;
  virtual void create(const Object& definition) { (void)definition; }
  virtual bool canBeSaved() { return true; }
  virtual Vec pos() { return VecZero; }  // world space
  virtual void placed() {}
  virtual void areaActive() {}
  virtual void areaFull() {}
  virtual bool save(File& f) {
    (void)f;
    return true;
  }
  virtual bool load(File& f) {
    (void)f;
    return true;
  }
};

// The identity of one game class derived from WorldObject, and what the world
// needs to reach its objects through the untyped container (a Map<UID, T>):
// the element as its WorldObject and back, and the container's deletion.
struct ObjClass {
  const std::type_info* type;
  bool base_first;  // the WorldObject part starts the object
  WorldObject* (*object)(void* elm);
  void* (*elm)(WorldObject* obj);
  void (*destroy)(_Map* container);
};

template <typename T> bool WorldObjectFirst() {
  alignas(T) unsigned char probe[sizeof(T)];
  T* t = reinterpret_cast<T*>(probe);
  return static_cast<void*>(static_cast<WorldObject*>(t)) == static_cast<void*>(t);
}

template <typename T>
inline const ObjClass ObjClassOf = {
    &typeid(T),
    WorldObjectFirst<T>(),
    [](void* elm) -> WorldObject* { return static_cast<T*>(elm); },
    [](WorldObject* obj) -> void* { return static_cast<T*>(obj); },
    [](_Map* container) { delete static_cast<Map<UID, T>*>(container); },
};

}  // namespace Game
}  // namespace OV
