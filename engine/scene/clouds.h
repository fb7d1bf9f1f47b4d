// The clouds of a scene, one global object (Clouds): the layered clouds (up
// to four textured layers on the inside of a dome over the camera), the lit
// cloud-layer volume and the procedural volumetric clouds side by side, with
// a saved copy of every setting an environment may change so that resetting
// the environment puts the previous settings back.
//
// Map: CloudLayer | LayeredClouds | CloudsSaved | CloudsClass
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/image/image_ptr.h"
#include "engine/math/vec.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/mesh/mesh_render.h"
#include "engine/scene/cloud_v2.h"
#include "engine/scene/cloud_volume.h"

namespace OV {

class MeshBase;
class Threads;

struct CloudLayer {
  Vec4 color{1, 1, 1, 1};  // w: opacity
  float scale = 1;
  Vec2 position{0, 0};
  Vec2 velocity{0, 0};  // texture offset change per second
  ImagePtr image;
};

class LayeredClouds {
 public:
  static constexpr int MaxLayers = 4;

  uint8_t draw = 0;
  uint8_t opaque = 0;  // drawn whatever the renderer's switch says
  CloudLayer layer[MaxLayers];
  uint8_t layers = 0;
  float scaleMin = 0.9f;  // stored and swapped only
  float scaleY = 1.05f;   // the dome's vertical scale, "LCScaleY"
  MeshRender mesh;

  LayeredClouds();

  // Clamps scaleY to 1 .. 2, hands it to "LCScaleY" when that exists, and builds the dome.
  void create();
  void del();  // the dome and the four layer images
  // Whether the layers are drawn this frame (the atmosphere's test).
  uint8_t drawn() const;
};

// The dome before it goes to the GPU: the upper half of a unit icosphere at
// resolution 3, turned inside out and in vertex-cache order.
bool LayeredCloudsDome(MeshBase& out);

// The other side of the save/restore swap: every environment-controlled field.
struct CloudsSaved {
  uint8_t enabled = 0;
  uint8_t draw = 0, opaque = 0, layers = 0;
  float scaleMin = 0, scaleY = 0;
  CloudLayer layer[LayeredClouds::MaxLayers];
  CloudVolumeSettings volumeRequest;
  uint8_t volumeDraw = 0;
  int32_t volumeResolution = 0;
  Vec4 volumeParams{0, 0, 0, 0};
  Vec volumeColor{0, 0, 0}, volumeColorAdd{0, 0, 0};
  // Of the procedural clouds.
  uint8_t flags[3] = {};
  uint8_t switchA = 0, switchB = 0;
  float layerBottom = 0, layerTop = 0, planetRadius = 0;
  float setting[13] = {};
  float reserved0[3] = {};
  float settingB[4] = {};
  int32_t count[5] = {};
  uint32_t spare = 0;
  int32_t indexB = 0, indexC = 0;
  float settingC[2] = {};
  ImagePtr weatherMap;
};

class CloudsClass {
 public:
  uint8_t enabled = 0;
  LayeredClouds layered;
  CloudVolumeGen volume;
  uint8_t volumeDraw = 0;
  int32_t volumeResolution = 540;
  Vec4 volumeParams{100, 0.05f, 0.5f, 0.35f};
  Vec volumeColor{1, 1, 1};
  Vec volumeColorAdd{0, 0, 0};
  CloudV2 procedural;
  uint8_t pending = 0;
  uint8_t saved = 0;  // savedCopy holds the settings from before an environment
  uint8_t savedFlags[2] = {0, 0};
  CloudsSaved savedCopy;
  Image passImages[6];
  int32_t passState = 0;

  CloudsClass();
  ~CloudsClass();
  CloudsClass(const CloudsClass&) = delete;
  CloudsClass& operator=(const CloudsClass&) = delete;

  // Exchanges every environment-controlled field with savedCopy; ends by
  // handing the current scaleY to "LCScaleY". Applying an environment: its
  // values into savedCopy, swapSaved, saved = 1; restore swaps them back.
  void swapSaved();
  // Undoes an applied environment: swaps back when something is saved,
  // clears the pending state and releases the saved image references.
  void restore();

  // The renderer's steps.
  void create();  // restore, enabled, the layered clouds
  void del();     // restore, pass images, layered clouds, volume, procedural
};
extern CloudsClass Clouds;

// The clouds' own worker pool, made without workers (whoever runs the
// generators on it creates them); it outlives Clouds, whose generations may use it.
extern Threads CloudsThreads;

// Binds the clouds into the renderer's creation, deletion and target release.
void CloudsInstall();

}  // namespace OV
