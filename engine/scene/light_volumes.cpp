// The CPU meshes of the light volumes. The ball and cone come from the mesh
// shape generators, which this engine does not have yet: until they are in,
// the volumes stay empty and the light pass has no volume meshes.
#include "engine/mesh/mesh_base.h"
#include "engine/scene/light.h"

namespace OV {

bool LightVolumeBase(LightVolume, MeshBase& out) {
  out.del();
  return false;
}

}  // namespace OV
