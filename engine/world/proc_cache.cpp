// Not built yet: every entry ends the program.
#include "engine/base/exit.h"
#include "engine/world/proc_cache.h"

namespace OV::Game {

Str cacheFileName(ProcCache&, VecI2) { Exit(u"cacheFileName is not built"); }
bool readCache(ProcCache&, VecI2, int32_t, Area::Data&) { Exit(u"readCache is not built"); }
bool writeCache(ProcCache&, VecI2, int32_t, Area::Data&) { Exit(u"writeCache is not built"); }
void resetCache(ProcCache&) { Exit(u"resetCache is not built"); }

}  // namespace OV::Game
