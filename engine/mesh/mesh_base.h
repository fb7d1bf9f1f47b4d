// MeshBase: the editable mesh in CPU memory. Vertexes, edges, triangles and
// quads, each kind with only the component arrays somebody asked for
// (structure of arrays, one MESH_ bit per array). Every array is a separate
// owned block of exactly its kind's count; an absent array is null, and a kind
// with count 0 has no arrays at all.
//
// Map: element types | storage (mesh_base.cpp) | bounds, normals, tangents,
//      transforms (mesh_normals.cpp, mesh_transform.cpp) | duplicates
//      (mesh_dup.cpp) | neighbourhoods and adjacency (mesh_adjacency.cpp) |
//      edge lists (mesh_edges.cpp) | degenerate faces, keepVtx
//      (mesh_degenerate.cpp) | welding and vertex edits (mesh_weld.cpp) |
//      decoding a MeshRender (mesh_from_render.cpp) | shape generators
//      (mesh_shapes.cpp) | ribbons, polygons and triangulation, the quad split
//      (mesh_ribbons.cpp, mesh_triangulate.cpp, mesh_quad_tri.cpp) | vertex-cache
//      order (mesh_optimize.cpp, face_reorder.h) | "MSHB" files
//      (mesh_base_file.cpp) | combination and weight converters (mesh_combine.cpp)
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/geometry/box.h"
#include "engine/geometry/poly.h"
#include "engine/geometry/shape.h"
#include "engine/geometry/shapes.h"
#include "engine/math/color.h"
#include "engine/math/matrix.h"
#include "engine/math/rect.h"
#include "engine/math/vec.h"
#include "engine/math/vec2.h"
#include "engine/math/vec_int.h"
#include "engine/memory/index_groups.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/memc.h"
#include "engine/mesh/mesh_flags.h"

namespace OV {

class File;
class MeshLod;
class MeshPart;
class MeshRender;
class Skeleton;
struct SimplifySettings;

// --- Element types ---
struct VecB4 {
  uint8_t x, y, z, w;
};
struct VecUS4 {
  uint16_t x, y, z, w;
};
static_assert(sizeof(VecB4) == 4 && sizeof(VecUS4) == 8, "vertex components are stored packed");

class MeshBase {
 public:
  // --- Vertexes (memory order; the second position follows the position) ---
  int32_t vtxs = 0;
  Vec* vtxPos = nullptr;
  Vec* vtxPos2 = nullptr;
  Vec* vtxNrm = nullptr;
  Vec* vtxTan = nullptr;
  Vec* vtxBin = nullptr;
  Vec2* vtxUV[4] = {};
  Color* vtxColor = nullptr;
  VecB4* vtxMaterial = nullptr;
  VecUS4* vtxBones = nullptr;
  VecB4* vtxWeights = nullptr;
  float* vtxScalar = nullptr;
  uint8_t* vtxFlag = nullptr;
  int32_t* vtxDup = nullptr;
  // --- Edges ---
  int32_t edges = 0;
  VecI2* edgeInd = nullptr;
  VecI2* edgeAdjFace = nullptr;
  Vec* edgeNrm = nullptr;
  uint8_t* edgeFlag = nullptr;
  int32_t* edgeId = nullptr;
  // --- Triangles ---
  int32_t tris = 0;
  VecI* triInd = nullptr;
  VecI* triAdjFace = nullptr;
  VecI* triAdjEdge = nullptr;
  Vec* triNrm = nullptr;
  uint8_t* triFlag = nullptr;
  int32_t* triId = nullptr;
  // --- Quads ---
  int32_t quads = 0;
  VecI4* quadInd = nullptr;
  VecI4* quadAdjFace = nullptr;
  VecI4* quadAdjEdge = nullptr;
  Vec* quadNrm = nullptr;
  uint8_t* quadFlag = nullptr;
  int32_t* quadId = nullptr;

  MeshBase() = default;
  MeshBase(int vtxs, int edges, int tris, int quads, uint64_t flags) { create(vtxs, edges, tris, quads, flags); }
  ~MeshBase() { del(); }
  MeshBase(const MeshBase&) = delete;
  MeshBase& operator=(const MeshBase&) = delete;

  // --- Storage ---
  MeshBase& create(int vtxs, int edges, int tris, int quads, uint64_t flags);
  MeshBase& include(uint64_t flags);  // arrays already present keep their contents
  MeshBase& exclude(uint64_t flags);  // a kind left without arrays gets count 0
  MeshBase& keepOnly(uint64_t flags) { return exclude(~flags); }
  MeshBase& del() { return exclude(~uint64_t(0)); }
  uint64_t componentMask() const;
  // Components the source lacks come out zeroed; onto itself it is keepOnly.
  MeshBase& copy(const MeshBase& src, uint64_t flags = ~uint64_t(0));
  // Appends the selected elements of src, array by array; null arrays here are skipped.
  MeshBase& copySelectedVertexes(const MeshBase& src, CMemPtr<bool> selection);
  MeshBase& copySelectedEdges(const MeshBase& src, CMemPtr<bool> selection);
  MeshBase& copySelectedTris(const MeshBase& src, CMemPtr<bool> selection);
  MeshBase& copySelectedQuads(const MeshBase& src, CMemPtr<bool> selection);
  void swap(MeshBase& other);
  bool hasElements() const { return vtxs || edges || tris || quads; }

  // --- Bounds ---
  bool getBox(Box& box) const;
  bool getRect(Rect& rect) const;
  bool getBall(Ball& ball) const;

  // --- Normals and tangents ---
  MeshBase& setFaceNormals();
  MeshBase& setNormalsAreaWeighted();
  MeshBase& setNormalsAngleWeighted();
  MeshBase& setTangents();
  MeshBase& setUVFromXY(int uv_set, float scale);

  // --- Transforms ---
  MeshBase& scaleMove(const Vec& scale, const Vec& move);
  MeshBase& transform(const Matrix& m, bool keep_tangent_scale = true);
  MeshBase& reverse();

  // --- Duplicates ---
  bool vtxEqual(int a, int b, uint64_t mask, bool uv_wrap, float pos_eps, float nrm_cos, float tan_cos,
                float bin_cos) const;
  MeshBase& setVtxDup(uint64_t mask, bool uv_wrap, float pos_eps, float nrm_cos, float tan_cos, float bin_cos);
  MeshBase& setVtxDup(uint64_t mask, float pos_eps, float nrm_cos) {
    return setVtxDup(mask, false, pos_eps, nrm_cos, 0.9999995f, 0);
  }

  // --- Neighbourhoods, adjacency, edge lists ---
  void vtxNeighbors(IndexGroups& groups, bool sort) const;
  void vtxEdges(IndexGroups& groups, bool sort) const;
  void vtxFaces(IndexGroups& groups) const;
  MeshBase& setAdjacencies(bool faces, bool edges);
  MeshBase& setEdges(bool edge_normals = false, bool face_adjacency = false, bool edge_faces = false,
                     bool edge_flags = false, bool fast = false);

  // --- Clean-up ---
  MeshBase& removeDegenerateFaces(float eps);
  MeshBase& keepVtx(CMemPtr<bool> selection);

  // --- Welding and vertex edits ---
  MeshBase& weldVtx(uint64_t mask, float pos_eps = EqualEps, float nrm_cos = 0.9999995f, float degenerate_eps = -1);
  void copyVtx(int src, MeshBase& dest, int dest_index) const;
  MeshBase& remapBones(CMemPtr<int16_t> map);

  // --- From a GPU mesh ---
  MeshBase& createFromRender(const MeshRender& render, uint64_t mask = ~uint64_t(0));

  // --- Conversion and combination (mesh_combine.cpp) ---
  MeshBase& createFromPart(const MeshPart& part, uint64_t mask = ~uint64_t(0));
  // All parts of a level in part order; with ids, every face's id is its part's index.
  MeshBase& createFromMesh(const MeshLod& lod, uint64_t mask = ~uint64_t(0), bool ids = false);
  // Leaves out parts with draw flag 0x01 (and 0x02 when strict), kept parts in reverse order.
  MeshBase& createFromMeshFiltered(const MeshLod& lod, uint64_t mask, bool ids, bool strict);
  // The concatenation; null entries are skipped and this mesh may be in the list.
  MeshBase& combine(const MeshBase* const* list, int n, uint64_t mask = ~uint64_t(0), bool ids = false);
  MeshBase& createFromArray(const MeshBase* array, int n, uint64_t mask = ~uint64_t(0), bool ids = false);

  // --- Shape generators (mesh_shapes.cpp); negative resolutions pick each shape's default ---
  MeshBase& createPlane(int x_res, int y_res, uint64_t flags = 0);
  MeshBase& createBoxCorners(const Box& box);
  MeshBase& createBox(const Matrix& matrix, uint64_t flags = 0, int resolution = -1);
  MeshBase& createCubeBall(const Ball& ball, uint64_t flags = 0, int resolution = -1);
  MeshBase& createIcoBall(const Ball& ball, uint64_t flags = 0, int resolution = -1);
  MeshBase& createIcoHalfBall(const Ball& ball, uint64_t flags = 0, int resolution = -1);
  MeshBase& createCapsule(const Capsule& capsule, uint64_t flags = 0, int slices = -1, int rings = -1);
  MeshBase& createTube(const Tube& tube, uint64_t flags = 0, int slices = -1);
  MeshBase& createCone(const Cone& cone, uint64_t flags = 0, int slices = -1);
  MeshBase& createTorus(const Torus& torus, uint64_t flags = 0, int ring_slices = -1, int tube_slices = -1);
  MeshBase& createShape(const Shape& shape, uint64_t flags = 0, int resolution = -1, int resolution2 = -1);

  // --- Ribbons and triangulation (mesh_ribbons.cpp, mesh_triangulate.cpp) ---
  MeshBase& inflateEdges(int u_mode, int v_mode, bool outline);
  void edgesToPolys(Memc<Poly>& polys) const;
  MeshBase& edgeToTri(bool set_ids);
  MeshBase& quadToTri(float cos_limit);

  // --- Simplification (simplify.h); dest null: into this mesh ---
  MeshBase& simplify(const SimplifySettings& settings, MeshBase* dest = nullptr);

  // --- Vertex-cache order (mesh_optimize.cpp) ---
  MeshBase& optimize(bool faces = true, bool vertexes = true);

  // --- Files (mesh_base_file.cpp): "MSHB", body version 5 written, 0..5 read ---
  bool save(File& f) const;
  bool saveData(File& f) const;
  // "MSHB", or "MESH" whose parts are joined; anything else empties the mesh.
  bool load(File& f, const Str& path = Str());
  bool loadData(File& f);  // failure leaves the mesh empty
  // The smallest body any version stores: version 3's mask and four empty counts.
  static constexpr int MinBodyBytes = 9;

 private:
  template <typename F> void forEachArray(F f);
  template <typename F> void forEachArray(F f) const;
  MeshBase& copySelected(const MeshBase& src, CMemPtr<bool> selection, uint64_t kind);
};

// One bone weight set: bones merged where two slots name the same bone, then
// slots sorted by weight (descending; equal weights by bone, descending).
void BoneWeightsMerge(VecUS4& bones, VecB4& weights);
void MtrlBlendMerge(VecB4& materials, VecB4& weights);

// One skin influence: a bone number plus one (0 = no bone) and its weight.
struct IndexWeight {
  int32_t index;
  float weight;
};
int Compare(const IndexWeight& a, const IndexWeight& b);  // weight descending, then index descending
void VecB4ToMtrlBlend(const VecB4& w, float (&out)[5]);
VecB4 MtrlBlendToVecB4(const float (&w)[5]);
VecB4 MtrlBlendToVecB4(const int (&w)[5]);
// At most four influences, weights summing to 255; with a skeleton, extra
// influences go to their nearest bones in the hierarchy.
void BoneWeightsFromList(CMemPtr<IndexWeight> list, VecUS4& bones, VecB4& weights, const Skeleton* skel = nullptr);

}  // namespace OV
