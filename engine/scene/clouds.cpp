// The clouds state: defaults, the save/restore swap, the layered clouds' dome
// and drawn test, and the renderer's create and delete steps.
#include "engine/scene/clouds.h"

#include <algorithm>
#include <utility>

#include "engine/geometry/shapes.h"
#include "engine/mesh/mesh_base.h"
#include "engine/misc/thread_pool.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"

namespace OV {

// Holds the live cloud settings and moves them to and from a saved copy by swapping. create and
// del first undo an outstanding swap, then build or empty the live parts. The renderer reaches
// them through the hooks set at the end.
Threads CloudsThreads;  // before Clouds: built first, destroyed last
CloudsClass Clouds;

namespace {

// Scale, position and velocity of the four layers, lowest first.
struct LayerDefault {
  float scale;
  Vec2 position, velocity;
};
constexpr LayerDefault LayerDefaults[LayeredClouds::MaxLayers] = {
    {1 / 2.8f, {0, 0}, {0.01f, 0.01f}},
    {1 / 2.4f, {0.25f, 0.2f}, {0.008f, 0.008f}},
    {1 / 2.0f, {0.5f, 0.1f}, {0.006f, 0.006f}},
    {1 / 1.6f, {0.75f, 0.8f}, {0.004f, 0.004f}},
};

constexpr int DomeResolution = 3;

// Does nothing when the parameter is missing or has no CPU storage.
void SetLCScaleY(float value) {
  ShaderParam* p = FindShaderParam("LCScaleY");
  if (p && p->cpu_size > 0) p->set(value);
}

// Swaps the first n elements. The second array comes as a pointer, so it may be shorter than N as
// long as it holds n.
template <typename T, int N>
void SwapArray(T (&a)[N], T* b, int n = N) {
  for (int i = 0; i < n; i++) std::swap(a[i], b[i]);
}

}  // namespace

// --- Layered clouds ---

LayeredClouds::LayeredClouds() {
  for (int i = 0; i < MaxLayers; i++) {
    layer[i].scale = LayerDefaults[i].scale;
    layer[i].position = LayerDefaults[i].position;
    layer[i].velocity = LayerDefaults[i].velocity;
  }
}

bool LayeredCloudsDome(MeshBase& out) {
  out.createIcoHalfBall(Ball(1, VecZero), 0, DomeResolution);
  // A failed build leaves no vertices or triangles, so it is reported before the faces are
  // reversed.
  if (!out.vtxs || !out.tris) return false;
  out.reverse().optimize();
  return true;
}

void LayeredClouds::create() {
  scaleY = std::clamp(scaleY, 1.0f, 2.0f);
  SetLCScaleY(scaleY);
  MeshBase dome;
  // The old mesh goes first, so a failed dome leaves none behind instead of a stale one.
  mesh.del();
  if (LayeredCloudsDome(dome)) mesh.create(dome);
}

void LayeredClouds::del() {
  mesh.del();
  for (CloudLayer& l : layer) l.image.clear();
}

// Answers 0 or 1. The lowest layer decides for the set: without its image, or with a colour alpha
// of 0, nothing is drawn even if higher layers are filled.
uint8_t LayeredClouds::drawn() const {
  if (Clouds.enabled != 1 || !draw || !layers) return 0;
  if (!layer[0].image || layer[0].color.w == 0) return 0;
  if (opaque) return 1;
  // Opaque clouds skip this switch; others are dropped while it is on.
  return Renderer.switchA ? 0 : 1;
}

// --- Clouds state ---

// The image cache first, so it outlives the references held here.
CloudsClass::CloudsClass() { ImageCache(); }

CloudsClass::~CloudsClass() {
  for (Image& i : passImages) i.del();
  for (CloudLayer& l : savedCopy.layer) l.image.clear();
  savedCopy.weatherMap.clear();
  for (CloudLayer& l : layered.layer) l.image.clear();
  procedural.weatherMap.clear();
  volume.del();
}

// Its own inverse: a second call puts both sides back. A field added to the saved state needs its
// swap here, or it will not come back.
void CloudsClass::swapSaved() {
  CloudsSaved& s = savedCopy;
  std::swap(enabled, s.enabled);
  std::swap(layered.draw, s.draw);
  std::swap(layered.opaque, s.opaque);
  std::swap(layered.layers, s.layers);
  std::swap(layered.scaleMin, s.scaleMin);
  std::swap(layered.scaleY, s.scaleY);
  SwapArray(layered.layer, s.layer);
  std::swap(volume.request, s.volumeRequest);
  std::swap(volumeDraw, s.volumeDraw);
  std::swap(volumeResolution, s.volumeResolution);
  std::swap(volumeParams, s.volumeParams);
  std::swap(volumeColor, s.volumeColor);
  std::swap(volumeColorAdd, s.volumeColorAdd);

  // Of the procedural clouds: not the last reserved float, count[5], bits,
  // reserved1, indexA, state bytes 3 and 4, the images or the generator.
  CloudV2& p = procedural;
  SwapArray(p.flags, s.flags, 3);
  std::swap(p.switchA, s.switchA);
  std::swap(p.switchB, s.switchB);
  std::swap(p.layerBottom, s.layerBottom);
  std::swap(p.layerTop, s.layerTop);
  std::swap(p.planetRadius, s.planetRadius);
  SwapArray(p.setting, s.setting);
  SwapArray(p.reserved0, s.reserved0, 3);
  SwapArray(p.settingB, s.settingB);
  SwapArray(p.count, s.count, 5);
  std::swap(p.spare, s.spare);
  std::swap(p.indexB, s.indexB);
  std::swap(p.indexC, s.indexC);
  SwapArray(p.settingC, s.settingC);
  std::swap(p.weatherMap, s.weatherMap);

  // The shader parameter holds its own copy of the scale, so it is set again from whichever value
  // is now live.
  SetLCScaleY(layered.scaleY);
}

void CloudsClass::restore() {
  // Swapping without an outstanding save would put stale values into the live state, hence the
  // test.
  if (saved == 1) {
    swapSaved();
    saved = 0;
  }
  pending = 0;
  savedFlags[0] = savedFlags[1] = 0;
  passState = 0;
  // After a swap back, the copy holds the image references that were live until now, so they are
  // released here and not before it.
  savedCopy.weatherMap.clear();
  for (CloudLayer& l : savedCopy.layer) l.image.clear();
}

void CloudsClass::create() {
  restore();
  // Set after restore, whose swap would otherwise overwrite it.
  enabled = 1;
  layered.create();
}

void CloudsClass::del() {
  // Runs first, so the images and meshes emptied below belong to the restored state.
  restore();
  for (Image& i : passImages) i.del();
  layered.del();
  volume.del();
  procedural.del();
}

// Must run before the renderer uses these hooks. The lambdas capture nothing and act on the global
// Clouds.
void CloudsInstall() {
  RendererHooks.cloudsCreate = [] { Clouds.create(); };
  RendererHooks.cloudsDel = [] { Clouds.del(); };
  RendererHooks.clearViewTargets = CloudV2::clearViewStates;
}

}  // namespace OV
