/*
 * Gives each area an in-memory block file for its saved objects and frees its owned content data
 * on destruction.
 */
#include "engine/world/area.h"

#include "engine/world/area_data.h"

namespace OV::Game {

Area::Area() { saved_objects.openWriteMemBlocks(SavedObjectsBlock); }

Area::Area(const VecI2& at, void* world_manager) : xy(at), world(static_cast<WorldManager*>(world_manager)) {
  saved_objects.openWriteMemBlocks(SavedObjectsBlock);
}

Area::~Area() {
  delete data;
  data = nullptr;
  saved_objects.del();
}

}  // namespace OV::Game
