// Procedural area generation: the content of one generated area (heights,
// collision and visual terrain by layer, height and material maps, scatter),
// the scatter placed again for an area read from the cache, and the geometry
// and build of an area's navigation cell. Runs on "ProcGen" workers and
// touches only the data its job owns.
//
// Map: layers | hooks | switches | generation | navigation
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/math/vec.h"
#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"
#include "engine/render/material.h"
#include "engine/world/area_data.h"

namespace OV {

class Heightmap;
struct HeightmapScratch;
class MeshBase;
class PathMesh;
struct PathSettings;
class PhysBody;
struct SimplifySettings;

namespace Game {

// --- Layers (bit mask) ---
enum ProcLayer : int32_t {
  PROC_LAYER_MESH = 1,     // visual terrain mesh and its material map
  PROC_LAYER_PHYSICS = 2,  // collision mesh
  PROC_LAYER_PATH = 4,     // navigation cell
  PROC_LAYER_WATER = 8,    // rivers and lakes at activation
};

// --- Hooks the application may set (null by default) ---
using ProcHeightFunc = float (*)(float world_x, float world_z, float height);
using ProcScatterFilterFunc = bool (*)(float world_x, float world_z);  // true rejects
using ProcNavGeometryFunc = bool (*)(VecI2 area, MeshBase& geometry, PathSettings& settings, float area_size,
                                     double seconds_waited);  // false: not ready yet
struct ProcGenHooks {
  ProcHeightFunc height = nullptr;
  ProcScatterFilterFunc scatter_filter = nullptr;
  ProcNavGeometryFunc nav_geometry = nullptr;
};
ProcGenHooks& ProcHooks();

// A scatter instance as a navigation build sees it (area-relative).
struct ScatterSnap {
  Vec pos = VecZero;
  float scale = 1, angle = 0;
  PhysBody* body = nullptr;  // the kind's body, uncounted
};

// --- Switches (read once per process) ---
float seaLevel();  // OV_PROCGEN_SEA, at least 0; 35 when unset

// The height hook leaves every sample of the area unchanged: at each of the
// res x res samples it returns the sentinels 4321.5 and -1234.5 as given.
// True when no hook is set, res < 2 or area_size <= 0.
bool HeightHookKeepsArea(VecI2 xy, float area_size, int res);

// --- Generation ---
// Every simplification of generated terrain uses these.
const SimplifySettings& TerrainSimplifySettings();
// Fills `data` for area xy; false only when `stop` was seen set.
bool generateArea(float area_size, Area::Data& data, int32_t seed, VecI2 xy, int res,
                  const MaterialPtr (&materials)[4], int32_t layers, HeightmapScratch& scratch,
                  const std::atomic<bool>* stop);
// --- Scatter ---
// k cells a side (0.2 s rounded, 1..12) of c metres.
struct ScatterCells {
  int k;
  float c;
};
ScatterCells ScatterCellsFor(float area_size);
// The two kinds' densities a cell for the area's dominant biome.
struct ScatterDensities {
  float d0, d1;
};
ScatterDensities ScatterDensitiesFor(int biome);
uint32_t ScatterMix(uint32_t v);
// mix(H) of cell (row r, column q): the cell's draw; mix(h + i) its i-th value.
uint32_t ScatterCellHash(int32_t seed, VecI2 xy, int k, int r, int q);
float ScatterUnit(uint32_t v);  // the low 24 bits as a fraction of 1
// Fills data.scatter and data.scatter_box from the heights (fractions of area_size).
void placeScatter(Area::Data& data, int32_t seed, VecI2 xy, const Heightmap& heights, float area_size);
// The cache-load path: scatter rebuilt from data.height (metres).
void placeScatterFromHeightImage(Area::Data& data, int32_t seed, VecI2 xy, float area_size);

// --- Navigation ---
// The area's terrain (with a 4-sample border), the application's geometry and
// the scatter solids, built into a new cell; null when the build fails.
PathMesh* buildNavCell(int32_t seed, VecI2 xy, int res, MeshBase& app_geometry, const Memc<ScatterSnap>& solids,
                       PathSettings& settings, int32_t& scatter_faces, float area_size);

}  // namespace Game
}  // namespace OV
