// Not built yet: every entry ends the program.
#include "engine/base/exit.h"
#include "engine/world/world_manager.h"

namespace OV::Game {

Image* WorldManager::image(const VecI2&) { Exit(u"WorldManager::image is not built"); }
void WorldManager::trimImages(const RectI*) { Exit(u"WorldManager::trimImages is not built"); }
void WorldManager::resetImages() { Exit(u"WorldManager::resetImages is not built"); }

}  // namespace OV::Game
