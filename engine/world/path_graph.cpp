// Not built yet: the build ends the program.
#include "engine/base/exit.h"
#include "engine/world/world_manager.h"

namespace OV::Game {

void WorldManager::buildPathGraph() { Exit(u"WorldManager::buildPathGraph is not built"); }

}  // namespace OV::Game
