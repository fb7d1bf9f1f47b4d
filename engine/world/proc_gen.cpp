// ProcGen scheduling. Not built yet but the layers: every other entry ends the program.
#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/world/world_manager.h"

namespace OV::Game {
namespace {
[[noreturn]] void NotBuilt(const char16_t* what) { Exit(what); }
}  // namespace

int32_t ProcGenLayers() {
  static const int32_t layers = [] {
    int32_t l = 15;
    if (const char* t = EnvGet("OV_PROCGEN_COLLISION_ONLY")) l = TextToInt(t) ? 6 : 15;
    if (const char* t = EnvGet("OV_PROCGEN_PATH"); t && TextToInt(t) == 0) l &= ~PROC_LAYER_PATH;
    if (const char* t = EnvGet("OV_PROCGEN_WATER"); t && TextToInt(t) == 0) l &= ~PROC_LAYER_WATER;
    return l;
  }();
  return layers;
}

void WorldManager::queueGeneration(Area&, bool) { NotBuilt(u"WorldManager::queueGeneration is not built"); }
void WorldManager::dispatchJobs(bool) { NotBuilt(u"WorldManager::dispatchJobs is not built"); }
Area::Data* WorldManager::takeGenerated(const VecI2&, bool&) { NotBuilt(u"WorldManager::takeGenerated is not built"); }
void WorldManager::pruneGenerated() { NotBuilt(u"WorldManager::pruneGenerated is not built"); }
void WorldManager::requestNavMesh(const VecI2&, bool) { NotBuilt(u"WorldManager::requestNavMesh is not built"); }
void WorldManager::collectScatterSolids(const Area::Data&, Memc<ScatterSnap>&) const {
  NotBuilt(u"WorldManager::collectScatterSolids is not built");
}
void WorldManager::updateNavMeshes() { NotBuilt(u"WorldManager::updateNavMeshes is not built"); }
void WorldManager::stopProcGen() { NotBuilt(u"WorldManager::stopProcGen is not built"); }
void WorldManager::flushCacheWrites() { NotBuilt(u"WorldManager::flushCacheWrites is not built"); }
bool WorldManager::wanted(const VecI2&) const { NotBuilt(u"WorldManager::wanted is not built"); }

}  // namespace OV::Game
