// Not built yet: every entry ends the program.
#include "engine/base/exit.h"
#include "engine/world/proc_area.h"

namespace OV::Game {

ProcGenHooks& ProcHooks() {
  static ProcGenHooks hooks;
  return hooks;
}
float seaLevel() { Exit(u"seaLevel is not built"); }
bool HeightHookKeepsArea(VecI2, float, int) { Exit(u"HeightHookKeepsArea is not built"); }
bool generateArea(float, Area::Data&, int32_t, VecI2, int, const MaterialPtr (&)[4], int32_t, HeightmapScratch&,
                  const std::atomic<bool>*) {
  Exit(u"generateArea is not built");
}
void placeScatter(Area::Data&, int32_t, VecI2, const Heightmap&, float) { Exit(u"placeScatter is not built"); }
void placeScatterFromHeightImage(Area::Data&, int32_t, VecI2, float) {
  Exit(u"placeScatterFromHeightImage is not built");
}
PathMesh* buildNavCell(int32_t, VecI2, int, MeshBase&, const Memc<ScatterSnap>&, PathSettings&, int32_t&, float) {
  Exit(u"buildNavCell is not built");
}

}  // namespace OV::Game
