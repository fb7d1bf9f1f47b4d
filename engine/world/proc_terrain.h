// The procedural terrain: heights, four biomes and four materials as pure
// functions of a seed and a world position (X and Z in metres), so areas
// generated apart, on any thread or in any run, meet without seams. Noise is
// the engine's 2D Perlin noise; the biomes are Gaussian blobs in a plane of
// two climate noises. No world map, rivers, lakes, relief patches or scatter
// rules: those queries answer "none".
//
// Map: noise and biomes | heights | materials | the world's settings block
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/math/noise.h"
#include "engine/math/vec_int.h"
#include "engine/render/material.h"

namespace OV {

class Heightmap;
class Object;

// --- Noise and biomes ---
struct ProcBiome {
  float c1, c2;      // centre in the climate plane
  float amplitude;   // metres
};
inline constexpr ProcBiome ProcBiomes[4] = {
    {0.050000012f, 0.050000012f, 90},
    {0.19999999f, -0.099999994f, 420},
    {-0.38f, 0.38f, 150},
    {0.050000012f, -0.38f, 210},
};

// 2 (1 - |v|)^2 - 1.171: folds each octave of the terrain noise into ridges.
float NoiseMountain(float v);

// OV_PROCGEN_BIOMES: off only when set to a number that reads as 0; read once.
bool ProcBiomesOn();

struct ProcBiomeMix {
  float w[4];
};
ProcBiomeMix ProcBiomeWeights(const PerlinNoise& noise, double x, double z);
int ProcBiomeDominant(int seed, double x, double z);  // -1 with the biomes off

// --- Heights ---
float ProcTerrainHeight(const PerlinNoise& noise, double x, double z);
// The area's heights, in units of the area side.
void ProcFillHeights(Heightmap& h, int seed, VecI2 area, float area_size);

// --- Materials ---
// The shares of base, steep, high and dry ground at a sample of altitude
// `metres` (before unset materials give theirs to the base).
struct ProcMaterialShares {
  float base, steep, high, dry;
};
ProcMaterialShares ProcShares(const PerlinNoise& noise, double x, double z, float metres);
void ProcAssignMaterials(Heightmap& h, int seed, double origin_x, double origin_z, const MaterialPtr& base,
                         const MaterialPtr& steep, const MaterialPtr& high, const MaterialPtr& dry,
                         float area_size);

// --- The world's settings block (generation takes none of its values) ---
struct ProcSettings {
  struct ObjectRule {
    Object* object = nullptr;  // counted, "Object" cache
    float a = 0, b = 1, c = 0.2f;
  };
  struct Density {
    int32_t i = 0;
    float a = 0, b = 0.5f;
  };
  static constexpr int Groups = 13;

  Str name, folder;
  MaterialPtr materials[Groups][6];
  ObjectRule objects[Groups][16];
  Density densities[Groups];
  float pair0[2] = {1, 1}, pair1[2] = {1, 1};
  MaterialPtr terrain[4];
  float range[2] = {0, 1};

  ProcSettings() = default;
  ~ProcSettings() { reset(); }
  ProcSettings(const ProcSettings&) = delete;
  ProcSettings& operator=(const ProcSettings&) = delete;
  ProcSettings& reset();
};

}  // namespace OV
