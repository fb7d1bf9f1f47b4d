// The frame's lights and what the light code keeps beside them: the world's
// light-blocking balls, the per-light shadow states, the (distance, index)
// list that orders lights, two fade maps and the two light-volume meshes
// (a ball and a cone that enclose the unit shapes). CreateLights and
// DelLights bracket the renderer's life.
//
// Map: types | module state | creation and deletion | volumes
#pragma once
#include <cstdint>

#include "engine/geometry/shapes.h"
#include "engine/math/matrix.h"
#include "engine/memory/map.h"
#include "engine/memory/memc.h"
#include "engine/mesh/mesh_render.h"

namespace OV {

class MeshBase;

// --- Types ---
struct Light {
  uint8_t type = 0;
  float range = 0;
  Vec pos{0, 0, 0}, dir{0, 0, 1}, color{1, 1, 1};
};

// A per-light shadow state owning two arrays, empty when made.
struct VsmClassicState {
  VsmClassicState() = default;
  VsmClassicState(const VsmClassicState&) = delete;
  VsmClassicState& operator=(const VsmClassicState&) = delete;
  ~VsmClassicState() { del(); }
  void del();

  float* first = nullptr;
  int firstCount = 0;
  float* second = nullptr;
  int secondCount = 0;
};

struct FloatIndex {
  float key;
  int index;
  // Ascending by key; NaN keys order after every number (and equal to each
  // other), so sorting a list that holds them stays a strict weak order.
  static int Compare(const FloatIndex& a, const FloatIndex& b);
  static int Compare(const void* a, const void* b) {
    return Compare(*static_cast<const FloatIndex*>(a), *static_cast<const FloatIndex*>(b));
  }
};

// A map from a 32-bit key to a fade value. A new entry starts at 1 while the
// map holds no more than its limit, else at 0.
struct LightFadeMap {
  explicit LightFadeMap(const int32_t* limit);
  float& get(uint32_t key);
  int elms() const { return map.elms(); }
  void del() { map.del(); }

  const int32_t* limit;
  Map<uint32_t, float> map;
};

// --- Module state ---
extern Memc<Light> Lights, LightsPrev;
extern Memc<Ball> Balls;
extern Memc<VsmClassicState*> VsmClassicStates;
extern Memc<FloatIndex> LightDistances;
// The entry limits of the two fade maps, display settings.
extern int32_t LightFadeLimit[2];
extern LightFadeMap LightFade[2];
extern MeshRender LightBallMesh, LightConeMesh;
extern Matrix4 LightMatrix[2];

// The radius of the ball mesh and the cone's far radius: an ico ball at
// resolution 2 and a 16-sided cone enclose the unit shapes at these sizes.
inline constexpr float LightBallRadius = 1.0291804f;
inline constexpr float LightConeRadius = 1.0195912f;
inline constexpr int LightConeSides = 16;

// The index of the appended ball, or -1 when its radius is not above 0 (or
// not a number) and it is ignored.
int AddBall(const Ball& ball);

// --- Creation and deletion ---
void CreateLights();
void DelLights();

// --- Volumes ---
enum class LightVolume : uint8_t { BALL, CONE };
// The CPU mesh of a volume before optimising: the ico ball of radius
// LightBallRadius at resolution 2, or the cone from the origin to radius
// LightConeRadius at distance 1 along +z. False when the mesh is empty.
bool LightVolumeBase(LightVolume volume, MeshBase& out);

}  // namespace OV
