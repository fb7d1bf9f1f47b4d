// Not built yet: every entry ends the program.
#include "engine/base/exit.h"
#include "engine/world/world_manager.h"

namespace OV::Game {
namespace {
[[noreturn]] void NotBuilt(const char16_t* what) { Exit(what); }
}  // namespace

_Map* WorldManager::objectContainer(WorldObject&) { NotBuilt(u"WorldManager::objectContainer is not built"); }
int WorldManager::objectTypeIndex(WorldObject&) { NotBuilt(u"WorldManager::objectTypeIndex is not built"); }
void WorldManager::objectSetArea(WorldObject&, Area*) { NotBuilt(u"WorldManager::objectSetArea is not built"); }
bool WorldManager::objectUpdateArea(WorldObject&) { NotBuilt(u"WorldManager::objectUpdateArea is not built"); }
bool WorldManager::objectEnterArea(Area&, WorldObject&, int) { NotBuilt(u"WorldManager::objectEnterArea is not built"); }
bool WorldManager::objectCreate(Area&, bool, const Area::Data::AreaObj&, bool) {
  NotBuilt(u"WorldManager::objectCreate is not built");
}
bool WorldManager::objectRestore(Area&, bool, int, File&) { NotBuilt(u"WorldManager::objectRestore is not built"); }
bool WorldManager::areaSaveObjects(Area&) { NotBuilt(u"WorldManager::areaSaveObjects is not built"); }
bool WorldManager::areaSaveObject(Area&, WorldObject&) { NotBuilt(u"WorldManager::areaSaveObject is not built"); }
void WorldManager::areaRestoreObjects(Area&, bool) { NotBuilt(u"WorldManager::areaRestoreObjects is not built"); }

}  // namespace OV::Game
