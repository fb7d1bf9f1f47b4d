#include "engine/world/world_manager.h"

#include <cmath>

#include "engine/base/exit.h"

namespace OV::Game {

WorldManager& World() {
  static WorldManager world;
  return world;
}

WorldManager::WorldManager() : grid(this) {
  grid.replaceClass<Area, Area>();
  layers = ProcGenLayers();
  path_search.resize(128, 128);
  setViewRange(100);
}

WorldManager::~WorldManager() { del(); }

WorldManager& WorldManager::setViewRange(float metres) {
  if (metres == view_range) return *this;
  view_range = metres;
  int old_range = range;
  float r = std::trunc(metres / area_size + 2.2f);
  range = int32_t(r);
  range_full2 = int32_t(std::trunc((r + 0.5f) * (r + 0.5f) + 0.5f));
  range_active2 = int32_t(std::trunc((r + 1.9142135f) * (r + 1.9142135f) + 0.5f));
  range_loaded2 = int32_t(std::trunc((r + 2.9142137f) * (r + 2.9142137f) + 0.5f));
  if (mode == WORLD_RADIUS && valid && range != old_range) update();
  return *this;
}

Area* WorldManager::areaFullAt(const VecI2& xy) const {
  if (xy.x < rect_full.min.x || xy.x > rect_full.max.x || xy.y < rect_full.min.y || xy.y > rect_full.max.y)
    return nullptr;
  Cell<Area>* cell = grid.find(xy);
  Area* area = cell ? cell->data() : nullptr;
  return area && area->state == AREA_FULL ? area : nullptr;
}

VecI2 WorldManager::areaAt(const Vec& p) const {
  return VecI2(int32_t(std::floor((double(p.x) + origin[0]) / area_size)),
               int32_t(std::floor((double(p.z) + origin[2]) / area_size)));
}

// --- Not built yet: each ends the program ---
void WorldManager::update() { Exit(u"WorldManager::update is not built"); }
void WorldManager::del() {
  if (name.is()) Exit(u"WorldManager::del is not built");
}
int WorldManager::areaDesiredState(const Area&) const { Exit(u"WorldManager::areaDesiredState is not built"); }
void WorldManager::updateCoverage() { Exit(u"WorldManager::updateCoverage is not built"); }
void WorldManager::refreshAreaMeshes() { Exit(u"WorldManager::refreshAreaMeshes is not built"); }

}  // namespace OV::Game
