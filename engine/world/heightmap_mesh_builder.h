// HeightmapMeshBuilder: the working state of one heightmap mesh build, sized
// for the largest grid (row stride 129 whatever res is). About 600 KB: it
// lives in a heap block of the calling thread, made on its first build and
// reused by every later one, because worker threads have 1 MiB stacks.
//
// Map: the geometry of the build (heightmap_mesh.cpp) | face combinations,
//      merging, blend weights and part materials (heightmap_face_combos.cpp)
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/math/vec.h"
#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"
#include "engine/mesh/mesh_base.h"
#include "engine/world/mtrl_combo.h"

namespace OV {

class Heightmap;
class Mesh;
class MeshLod;

// Level L of a grid: step s = 2^L, m blocks a side, border step e, r = res - 1.
struct HeightmapLevelGrid {
  int level, s, m, e, r, half;
  HeightmapLevelGrid(int res, int l)
      : level(l), s(1 << l), m((res - 1) >> l), e(1 << (l > 2 ? l - 2 : 0)), r(res - 1), half(s / 2) {}
};

struct HeightmapPartKey {
  uint8_t mtrl[5];
};

class HeightmapMeshBuilder {
 public:
  static constexpr int Stride = 129;  // vertexes a row
  static constexpr int Vertexes = Stride * Stride;
  static constexpr int Blocks = 128;  // blocks a side at most
  static constexpr int ScratchBytes = Vertexes * int(sizeof(VtxMtrlCombo));
  static constexpr float HeightLimit = 65536;  // area sides; beyond it heights are clamped

  // --- Per vertex ---
  uint8_t weight[Vertexes][5];  // slot weights out of about 255
  Vec normal[Vertexes];
  Vec normalBefore[Vertexes];  // the filter's input
  uint8_t occlusion[Vertexes];
  float height[Vertexes];  // full resolution, finite and within HeightLimit
  float frac[Stride];      // i / (res - 1)
  // --- Per face of a level: combination positions, then part indexes ---
  uint16_t blockCombo[Blocks * Blocks];
  uint16_t edgeFan[4][Blocks];
  uint16_t innerFan[4][Blocks];
  // --- Combinations ---
  MtrlComboSet combos;
  int32_t accumulator[256] = {};  // weight by palette index; every face's selection zeroes what it used
  Memc<uint16_t> partOf;  // creation position -> part index
  Memc<HeightmapPartKey> partKeys;  // kept parts' keys, as the finishing sets them
  Memc<int> levelKeys;    // kept parts a level
  Memc<int32_t> written;  // triangles appended a part
  // --- Heights a level ---
  Image baseHeights, levelHeights[2];

  float lowest = 0, highest = 0;
  double roughness = 0;
  int res = 0;
  const Heightmap* map = nullptr;
  VtxMtrlCombo* vmc = nullptr;  // the scratch grid

  void build(const Heightmap& hm, Mesh& mesh, VtxMtrlCombo* scratch);

  // --- Face combinations (heightmap_face_combos.cpp) ---
  int quadCombo(int x0, int y0, int x1, int y1);
  int triangleCombo(const VecI2& a, const VecI2& b, const VecI2& c);
  void mergeCombos();  // sorts, merges and fills partOf
  int finalCombo(int creation);
  VecB4 blendWeights(int v, const MtrlCombo& part) const;
  void setPartMaterials(Mesh& mesh) const;

 private:
  int faceCombo(const VecI2* corners, int n, int uses);
  void vertexPass();
  void filterNormals(int s, int e);
  const Image& shrinkHeights(int level);
  void buildLevel(Mesh& mesh, int level, const Image& level_heights);
  void chooseParts(const HeightmapLevelGrid& g);
  void createParts(MeshLod& lod);
  void writeVertexes(MeshLod& lod, const HeightmapLevelGrid& g, const Image& level_heights);
  void writeTriangles(MeshLod& lod, const HeightmapLevelGrid& g);
  void dropEmptyParts(MeshLod& lod);
  bool splitAD(int x0, int y0, int x1, int y1) const;
  void numberCorners(uint16_t& part, const VecI2* corners, int n, int uses);
};

// The calling thread's builder, made on first use.
HeightmapMeshBuilder& ThreadHeightmapMeshBuilder();

}  // namespace OV
