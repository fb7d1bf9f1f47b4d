// Light data: the module's lists and maps (made by the static initialiser),
// the balls, the ordering of lights, the fade maps, and CreateLights and
// DelLights with the two constant matrices and the volume meshes.
#include "engine/scene/light.h"

#include <cmath>

#include "engine/base/alloc.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

// --- Module state ---
Memc<Light> Lights, LightsPrev;
Memc<Ball> Balls;
Memc<VsmClassicState*> VsmClassicStates;
Memc<FloatIndex> LightDistances;
int32_t LightFadeLimit[2] = {256, 256};
LightFadeMap LightFade[2] = {LightFadeMap(&LightFadeLimit[0]), LightFadeMap(&LightFadeLimit[1])};
MeshRender LightBallMesh, LightConeMesh;
Matrix4 LightMatrix[2];

namespace {
// The cached state of the light pass, zeroed by DelLights.
struct LightPassState {
  int shadowBlock = 0;  // shadow states in use this frame
  int drawn = 0, shadowed = 0;
  bool shadowsOn = false, volumesOn = false;
};
LightPassState PassState;
}  // namespace

// --- Types ---
void VsmClassicState::del() {
  Free(first);
  Free(second);
  first = second = nullptr;
  firstCount = secondCount = 0;
}

int FloatIndex::Compare(const FloatIndex& a, const FloatIndex& b) {
  const bool an = std::isnan(a.key), bn = std::isnan(b.key);
  if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  if (a.key < b.key) return -1;
  return a.key > b.key ? 1 : 0;
}

static bool CreateFade(void* data, const void*, void* user) {
  const LightFadeMap& owner = *static_cast<const LightFadeMap*>(user);
  *static_cast<float*>(data) = owner.map.elms() <= *owner.limit ? 1.0f : 0.0f;
  return true;
}

LightFadeMap::LightFadeMap(const int32_t* limit) : limit(limit), map(CreateFade, this) {}

float& LightFadeMap::get(uint32_t key) { return *map.get(key); }

int AddBall(const Ball& ball) {
  if (!(ball.r > 0)) return -1;
  const int index = Balls.elms();
  Balls.add(ball);
  return index;
}

// --- Creation and deletion ---
static void CreateVolume(LightVolume volume, MeshRender& out) {
  MeshBase base;
  out.del();
  if (!LightVolumeBase(volume, base)) return;
  out.create(base.optimize());
}

void CreateLights() {
  LightMatrix[0] = {{0.25f, 0, 0, 0}, {0, -1.0f / 6, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  LightMatrix[1] = LightMatrix[0];
  LightMatrix[1].w.x = 0.5f;
  LightMatrix[1].w.y = 1.0f / 3;
  CreateVolume(LightVolume::BALL, LightBallMesh);
  CreateVolume(LightVolume::CONE, LightConeMesh);
}

void DelLights() {
  PassState = LightPassState();
  Lights.del();
  LightDistances.del();
  LightBallMesh.del();
  LightConeMesh.del();
}

}  // namespace OV
