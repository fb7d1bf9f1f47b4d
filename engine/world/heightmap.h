// Heightmap: the terrain grid of one area. A height per vertex, five blended
// material slots per vertex (palette indexes and weights) and the palette of
// materials they index. The grid spans the unit square: vertex (x, y) lies at
// X = x / (res - 1), Z = y / (res - 1); heights are fractions of the area side.
// res is one of 3, 5, 9, 17, 33, 65, 129; vertex (x, y) is record x + y * res.
//
// The fields are plain so an area file can store and restore them as they are.
// Readers check every coordinate against the images they actually read, so a
// heightmap restored with images of another size or type reads as zeros
// there and is refused by the mesh build.
//
// Map: Heightmap (heightmap.cpp) | the mesh build (heightmap_mesh.cpp, its
//      material combinations in heightmap_face_combos.cpp)
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/mesh/mesh_group.h"

namespace OV {

class Mesh;

// The caller's scratch block for the mesh build, kept between builds.
struct HeightmapScratch {
  void* data = nullptr;
  int32_t size = 0;  // bytes
  HeightmapScratch() = default;
  ~HeightmapScratch();
  HeightmapScratch(const HeightmapScratch&) = delete;
  HeightmapScratch& operator=(const HeightmapScratch&) = delete;
};

class Heightmap {
 public:
  static constexpr int MaxRes = 129;

  Image heights;             // "F32", soft, one mip, res x res
  Image weights;             // "R8G8B8A8" until the first setMaterial, then "F32_4"
  uint8_t* indexes = nullptr;  // 5 palette indexes a vertex (0: no material)
  int32_t cells = 0;         // records in indexes (res^2)
  MaterialPalette palette;

  Heightmap() = default;
  ~Heightmap() { del(); }
  Heightmap(const Heightmap&) = delete;
  Heightmap& operator=(const Heightmap&) = delete;

  int res() const { return heights.w(); }
  bool is() const { return heights.is(); }
  Heightmap& del();

  // r <= 0 empties; else res = NearestPow2 of r (2 for 1), at most 129, made odd.
  Heightmap& allocate(int r);
  // Every vertex: height 0, slot 0 the material (weight 1), slots 1..4 none.
  Heightmap& create(int r, const MaterialPtr& material);

  float height(int x, int y) const;  // 0 outside
  void setHeight(int x, int y, float h);  // nothing outside
  float heightLinear(float x, float y) const;  // bilinear, clamped to the edges

  bool getMaterial(int x, int y, uint8_t (&slot_indexes)[5], float (&slot_weights)[5]) const;
  // Weights are normalised by their sum (all zero: slot 0 takes everything);
  // a weight that is not finite counts as 0.
  void setMaterial(int x, int y, const MaterialPtr& m0, const MaterialPtr& m1, const MaterialPtr& m2,
                   const MaterialPtr& m3, const MaterialPtr& m4, const float (&slot_weights)[5]);

  // The terrain mesh: levels of detail, one part per material combination. An
  // empty heightmap empties the mesh. A heightmap whose images, size or records
  // do not agree is refused: the mesh is emptied and the result is false.
  bool buildMesh(Mesh& mesh, HeightmapScratch* scratch = nullptr) const;

  // The grid as the mesh build needs it: a valid res, square "F32" soft
  // heights, weights of the same size and res^2 index records.
  bool consistent() const;

 private:
  bool inside(int x, int y) const;
};

// The resolution allocate gives for a requested one (0 for r <= 0).
int HeightmapRes(int r);

}  // namespace OV
