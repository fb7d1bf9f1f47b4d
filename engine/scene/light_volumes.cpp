// The CPU meshes of the light volumes: an ico ball at resolution 2 whose
// faces lie at least 1 from the centre, and a 16-sided cone whose sides
// enclose the unit cone (radius equal to the distance along +z).
#include "engine/mesh/mesh_base.h"
#include "engine/scene/light.h"

namespace OV {

bool LightVolumeBase(LightVolume volume, MeshBase& out) {
  if (volume == LightVolume::BALL)
    out.createIcoBall(Ball(LightBallRadius, Vec(0, 0, 0)), 0, 2);
  else
    out.createCone(Cone(0, LightConeRadius, 1, Vec(0, 0, 0), Vec(0, 0, 1)), 0, LightConeSides);
  return out.vtxs > 0;
}

}  // namespace OV
