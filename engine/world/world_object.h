// Game::WorldObject: the base of every live object of the world, kept in its
// type's container (a Map by UID), standing in the area under its position,
// saved into that area when it leaves the simulation. The classes themselves
// belong to the game.
#pragma once
#include <cstdint>

#include "engine/math/vec.h"
#include "engine/misc/uid.h"

namespace OV {

class File;
class Object;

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

}  // namespace Game
}  // namespace OV
