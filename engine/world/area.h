// Game::Area: one cell of the world's area grid: its streaming state, the
// world objects standing in it, the objects saved when it left the
// simulation, and its content (Game::Area::Data, area_data.h).
#pragma once
#include <cstdint>

#include "engine/file/file.h"
#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"

namespace OV::Game {

class WorldManager;
class WorldObject;

enum AreaState : int32_t {
  AREA_UNLOADED = 0,  // no data in memory
  AREA_LOADED = 1,    // data in memory, nothing of it in the simulation
  AREA_ACTIVE = 2,    // actors and objects created, objects told "active"
  AREA_FULL = 3,      // like active, objects told "full"; in the path graph
  AREA_LOAD_ONLY = 4, // a request only: load an unloaded area
};

class Area {
 public:
  class Data;

  static constexpr int SavedObjectsBlock = 1024;

  bool activated_once = false;   // later activations re-create constant objects only
  VecI2 xy = VecI2(0, 0);        // area coordinates
  int32_t state = AREA_UNLOADED;
  Memc<WorldObject*> objects;    // the world objects standing here
  uint64_t stamp = 1;            // changes on object moves, unload, deactivation; never 0
  File saved_objects;            // block memory: a "CHNK" list of saved objects
  Data* data = nullptr;          // owned
  WorldManager* world = nullptr;

  Area();
  Area(const VecI2& at, void* world_manager);  // the grid's cell constructor
  virtual ~Area();
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  void bumpStamp() { stamp = stamp == UINT64_MAX ? 1 : stamp + 1; }
};

}  // namespace OV::Game
