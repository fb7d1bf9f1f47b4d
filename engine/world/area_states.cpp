// Not built yet: every transition ends the program.
#include "engine/base/exit.h"
#include "engine/world/world_manager.h"

namespace OV::Game {

void WorldManager::areaSetState(Area&, int, File&) { Exit(u"WorldManager::areaSetState is not built"); }
void WorldManager::areaLoad(Area&, bool, File&) { Exit(u"WorldManager::areaLoad is not built"); }
void WorldManager::areaUnload(Area&) { Exit(u"WorldManager::areaUnload is not built"); }
void WorldManager::areaDeactivate(Area&) { Exit(u"WorldManager::areaDeactivate is not built"); }
void WorldManager::areaActivate(Area&, bool, File&) { Exit(u"WorldManager::areaActivate is not built"); }
void WorldManager::areaUpgrade(Area&) { Exit(u"WorldManager::areaUpgrade is not built"); }
void WorldManager::areaDowngrade(Area&) { Exit(u"WorldManager::areaDowngrade is not built"); }

}  // namespace OV::Game
