// Procedural area generation: the hooks, the switches, and generateArea's
// steps in order (heights, the height hook, collision without a visual mesh,
// or the visual mesh with collision made from it, the height and material
// maps, scatter). Scatter lives in proc_area_scatter.cpp, the navigation
// cell in proc_area_nav.cpp.
#include "engine/world/proc_area.h"

#include <cmath>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/mesh/simplify.h"
#include "engine/world/heightmap.h"
#include "engine/world/proc_terrain.h"

namespace OV::Game {

// --- Hooks ---
ProcGenHooks& ProcHooks() {
  // The language makes the first call thread-safe, but not later writes to the fields, so set the
  // hooks before any worker reads them.
  static ProcGenHooks hooks;
  return hooks;
}

// --- Switches ---
float seaLevel() {
  static const float level = [] {
    const char* text = EnvGet("OV_PROCGEN_SEA");
    if (!text) return 35.0f;
    const float v = TextToFloat(text);
    return v > 0 ? v : 0.0f;  // a negative level (or not a number) is 0
  }();
  return level;
}

bool HeightHookKeepsArea(VecI2 xy, float area_size, int res) {
  const ProcHeightFunc hook = ProcHooks().height;
  if (!hook || res < 2 || !(area_size > 0)) return true;
  // Samples lie on both edges, hence res - 1 steps: 129 samples over 32 metres are 0.25 apart, and
  // the last column falls on the next area's first.
  const float step = area_size / float(res - 1);
  const float x0 = float(xy.x) * area_size, z0 = float(xy.y) * area_size;
  // One value is not enough: a hook that lifts everything to at least 0 returns 4321.5 unchanged
  // but turns -1234.5 into 0. Both are exact as floats, so the plain comparison holds.
  constexpr float High = 4321.5f, Low = -1234.5f;
  for (int j = 0; j < res; j++)
    for (int i = 0; i < res; i++) {
      const float x = x0 + step * float(i), z = z0 + step * float(j);
      if (hook(x, z, High) != High || hook(x, z, Low) != Low) return false;
    }
  return true;
}

// --- Generation ---
namespace {

// Relaxed order is enough because the flag carries no other data with it. A null pointer means the
// job cannot be stopped.
bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// The height hook over every sample; only changed samples are written back.
void ApplyHeightHook(Heightmap& hm, VecI2 xy, float s) {
  const ProcHeightFunc hook = ProcHooks().height;
  const int n = hm.res();
  if (!hook || n < 2) return;
  const float step = s / float(n - 1);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      // Stored heights are fractions of the area side while the hook works in metres. With s = 32,
      // a stored 0.5 reaches the hook as 16, and an answer of 20 is stored as 0.625.
      const float h = hm.height(i, j) * s;
      const float r = hook(float(xy.x) * s + step * float(i), float(xy.y) * s + step * float(j), h);
      // Skipping unchanged samples spares them the rounding of a multiply and divide.
      if (r != h) hm.setHeight(i, j, r / s);
    }
}

// A new triangle-mesh part of the area's body from the collision mesh; an
// empty mesh or a failed cooking adds nothing.
void AddCollisionPart(Area::Data& data, MeshBase& collision) {
  // Simplifies the caller's mesh in place, so pass one that is not needed afterwards.
  collision.simplify(TerrainSimplifySettings());
  if (collision.tris + collision.quads <= 0) return;
  PhysPart& part = data.phys.parts.New();
  // The part is cooked inside the list, and on failure it is still the last entry, so removeLast
  // takes out exactly this one. The reference is dead after that.
  if (!part.createMesh(collision, 0, false) || part.type != PHYS_MESH) data.phys.parts.removeLast();
  data.phys.setBox();
}

// The raw grid in metres, area-relative: vertex j·n + i, two triangles a cell.
void GridCollision(const Heightmap& hm, float s, MeshBase& out) {
  // Needs at least two samples a side, since n = 1 would divide by zero; generateArea checks this
  // before calling.
  const int n = hm.res();
  const float step = s / float(n - 1);
  out.create(n * n, 0, 2 * (n - 1) * (n - 1), 0, MESH_VTX_POSITION | MESH_TRI_INDEX);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) out.vtxPos[j * n + i] = Vec(step * float(i), hm.height(i, j) * s, step * float(j));
  VecI* tri = out.triInd;
  for (int j = 0; j + 1 < n; j++)
    for (int i = 0; i + 1 < n; i++) {
      // The four corners of one cell. For n = 3 and i = j = 1 they are 4, 5, 7 and 8, giving
      // triangles (4, 7, 5) and (5, 7, 8), both wound the same way.
      const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
      *tri++ = VecI(a, c, b);
      *tri++ = VecI(b, c, d);
    }
}

// The visual terrain, its collision welded from the same build, into the data.
bool BuildVisual(Area::Data& data, Heightmap& hm, float s, bool physics, HeightmapScratch& scratch,
                 const std::atomic<bool>* stop) {
  Mesh mesh;
  hm.buildMesh(mesh, &scratch);
  // buildMesh works in fractions of the area side; this turns them into metres.
  mesh.scaleMove(Vec(s, s, s), VecZero);
  if (Stopped(stop)) return false;
  if (physics) {
    MeshBase collision;
    // Taken before the visual mesh is simplified, so collision starts from full detail. Only
    // positions and indexes are copied, which lets the weld join vertices that differed in other
    // attributes.
    collision.createFromMeshFiltered(mesh, MESH_VTX_POSITION | MESH_TRI_INDEX | MESH_QUAD_INDEX, false, false);
    collision.weldVtx(0, 0.01f, 0.9999995f, -1);
    AddCollisionPart(data, collision);
    if (Stopped(stop)) return false;
  }
  mesh.simplify(TerrainSimplifySettings());
  mesh.optimize(true, true);
  // The swap moves the finished mesh into the list without copying it and leaves the local one
  // empty.
  data.meshes.meshes.New().swap(mesh);
  data.meshes.setBox(true);
  return !Stopped(stop);
}

void WriteHeightImage(Image& out, const Heightmap& hm, float s) {
  const int n = hm.res();
  out.createOrExit(n, n, 1, IMAGE_F32, IMAGE_SOFT, 1);
  for (int j = 0; j < n; j++) {
    // Rows are stepped by the image's pitch in bytes, which need not equal n floats.
    float* row = reinterpret_cast<float*>(out.mipData(0) + int64_t(j) * out.softPitch(0));
    for (int i = 0; i < n; i++) row[i] = hm.height(i, j) * s;
  }
}

// The palette index of the slot with the largest weight (the lower slot on a tie).
uint8_t DominantIndex(const Heightmap& hm, int i, int j) {
  uint8_t slots[5];
  float w[5];
  hm.getMaterial(i, j, slots, w);
  int best = 0;
  for (int k = 1; k < 5; k++)
    if (w[k] > w[best]) best = k;
  return slots[best];
}

void WriteMaterials(Area::Data& data, const Heightmap& hm, const MaterialPtr (&materials)[4], bool mesh) {
  const int palette = hm.palette.entries.elms();
  // Without a visual mesh or a palette there is no index map, so the materials are just the
  // non-null ones given.
  if (!mesh || !palette) {
    for (const MaterialPtr& m : materials)
      if (m) data.materials.add(m);
    return;
  }
  data.materials.setNum(palette);
  // The list must keep the palette's order and length, because each byte of material_index is a
  // position in it.
  for (int p = 0; p < palette; p++) data.materials[p] = hm.palette.entries[p].material;
  const int n = hm.res();
  Image& out = data.material_index;
  out.createOrExit(n, n, 1, IMAGE_I8, IMAGE_SOFT, 1);
  for (int j = 0; j < n; j++) {
    uint8_t* row = out.mipData(0) + int64_t(j) * out.softPitch(0);
    for (int i = 0; i < n; i++) row[i] = DominantIndex(hm, i, j);
  }
}

}  // namespace

const SimplifySettings& TerrainSimplifySettings() {
  // Built once and then only read, so workers can share it. Its stop is null: a simplification
  // runs to its end, and callers test their own flag between steps.
  static const SimplifySettings settings{.keep_border = true,
                                         .split_normals_at_uv_seams = false,
                                         .intensity = 1,
                                         .max_error = 0.05f,
                                         .max_uv = 1,
                                         .max_color = 0.02f,
                                         .max_blend = 0.02f,
                                         .max_skin = 1,
                                         .max_normal_angle = PI,
                                         .max_flip_angle = PI_2,
                                         .normal_merge_angle = PI,
                                         .weight_uv = 0,
                                         .weight_normal = 0,
                                         .weight_skin = 0,
                                         .weight_border = 1,
                                         .weight_seam = 1,
                                         .weld_pos_eps = 1.0f / 32768,
                                         .stop = nullptr};
  return settings;
}

// Returning false can leave data partly filled, so the caller must not use it as a finished area.
bool generateArea(float s, Area::Data& data, int32_t seed, VecI2 xy, int res, const MaterialPtr (&materials)[4],
                  int32_t layers, HeightmapScratch& scratch, const std::atomic<bool>* stop) {
  Heightmap hm;
  hm.create(res, materials[0]);
  ProcFillHeights(hm, seed, xy, s);
  // Runs before anything is derived from the heights, so collision, materials, the height map and
  // scatter all see the hook's changes.
  if (!Stopped(stop) && s > 0) ApplyHeightHook(hm, xy, s);
  if (Stopped(stop)) return false;

  const bool mesh = layers & PROC_LAYER_MESH, physics = layers & PROC_LAYER_PHYSICS;
  const bool grid = hm.res() >= 2 && s > 0;
  // Only for collision without a visual mesh. With both layers BuildVisual makes the collision
  // part, and running this too would add a second one.
  if (grid && !mesh && physics) {
    MeshBase collision;
    GridCollision(hm, s, collision);
    AddCollisionPart(data, collision);
  }
  if (grid && mesh) {
    // World offsets are multiplied in double, which keeps precision for areas far from the origin.
    ProcAssignMaterials(hm, seed, double(xy.x) * s, double(xy.y) * s, materials[0], materials[1], materials[2],
                        materials[3], s);
    if (Stopped(stop)) return false;
    if (!BuildVisual(data, hm, s, physics, scratch, stop)) return false;
  }

  if (hm.is()) WriteHeightImage(data.height, hm, s);
  WriteMaterials(data, hm, materials, mesh && hm.is());
  if (Stopped(stop)) return false;
  // Comes after the last stop check, so a stop raised during scatter no longer makes the result
  // false.
  placeScatter(data, seed, xy, hm, s);
  data.tile_relative = true;
  return true;
}

}  // namespace OV::Game
