// Simplify: reduces the triangle count of a MeshBase, or of every part of a
// mesh level at once, by repeated edge collapses, cheapest first. A collapse
// costs the quadric error of the planes of the source triangles (normalised by
// area) plus optional attribute errors; every surviving corner keeps a full
// attribute set, re-derived at the new position by area-weighted
// interpolation, so seams, hard edges, material groups and skinning survive.
// The result is a triangles-only mesh whose vertexes are welded again.
//
// A Simplify is used once: construct, add one mesh per part (in part order),
// simplify, store, destroy. All scratch lives on the heap, so a run fits the
// 1 MiB stacks of engine threads.
//
// Map: settings | the simplifier's interface | the candidate order.
// Sources: simplify.cpp (adding, preparation, the main loop),
// simplify_cost.cpp (edge evaluation: position, attributes, checks),
// simplify_store.cpp (the stores and the MeshBase/MeshLod entry points).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/geometry/box.h"
#include "engine/math/scalar.h"
#include "engine/memory/huge_pages.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

class Material;
class MeshPart;

// Lanes of the batched edge costs: 0 takes 4 where the processor has AVX,
// else 2; 1 evaluates one edge at a time. Every choice gives the same bits.
extern int SimplifyLanes;

// --- Settings ---
struct SimplifySettings {
  bool keep_border = false;                // border vertexes never move, border edges get no planes
  bool split_normals_at_uv_seams = false;  // normals merge only where UV0 also agrees modulo 1
  float intensity = 0.5f;                  // share of the triangles to remove; <= 0: none
  float max_error = 1;                     // largest edge cost taken, in distance units
  float max_uv = 1;
  float max_color = 0.02f;
  float max_blend = 0.02f;
  float max_skin = 1;  // share of 510
  float max_normal_angle = PI;
  float max_flip_angle = PI_2;
  float normal_merge_angle = PI;
  float weight_uv = 0;
  float weight_normal = 0;
  float weight_skin = 0;
  float weight_border = 1;
  float weight_seam = 1;
  float weld_pos_eps = 1.0f / 32768;
  const bool* stop = nullptr;  // written by another thread, read once per step
};

class Simplify {
 public:
  // Component sets the corners carry, one per grouping decision.
  enum Comp : uint8_t { POS2, NRM, UV0, UV1, UV2, UV3, COLOR, MTRL, SKIN, SCALAR, COMPS };

  struct Vertex;
  struct Slice;
  struct Triangle;
  struct TriangleOwner;
  struct Corner;
  struct Edge;
  struct MtrlGroup;
  struct VtxDupMap;
  struct TriangleEx;
  struct EdgeLink;
  struct QueueEntry;
  struct QueueSlot;

  explicit Simplify(const SimplifySettings& settings, CMemPtr<float> part_weights = {});
  ~Simplify();
  Simplify(const Simplify&) = delete;
  Simplify& operator=(const Simplify&) = delete;

  // part may be null; its material slots decide the material group.
  void add(const MeshBase& src, int part_index, MeshPart* part = nullptr);
  void simplify();
  void store(MeshBase& dest, uint64_t mask);
  // By part index into a level's parts; with src (another level's parts) the
  // kept parts take their source's parameters.
  void store(Mems<MeshPart>& dest, Mems<MeshPart>* src);

  int totalTris() const { return total_; }
  int currentTris() const { return current_; }
  bool stopped() const { return settings_.stop && *settings_.stop; }

  // The candidate order: a NaN cost counts as +infinity, so the order stays
  // strict; true when a is the greater cost.
  static const float* GetKey(const Edge& e);
  static bool BCompareError(const float& a, const float& b);

  // The settings as the run uses them.
  struct Treated {
    bool keep_border, split_normals_at_uv_seams;
    float intensity, max_error, max_uv2, max_color, max_blend;
    int max_skin, max_skin_raw;
    float max_normal_cos, max_flip, normal_merge;
    float weight_uv, weight_normal, weight_skin, weight_border, weight_seam, weld_pos_eps;
    const bool* stop;
  };
  const Treated& treated() const { return settings_; }
  uint64_t limitMask() const { return limit_mask_; }
  uint64_t weightMask() const { return weight_mask_; }

 private:
  // --- Preparation (simplify.cpp) ---
  void setUniqueVertexes();
  void setTriangles();
  float setupTriangle(Triangle& t);  // returns the unweighted area
  float partWeight(int part) const;
  uint64_t maskOf(const Triangle& t) const;
  int partOf(const Triangle& t) const;
  int groupOf(const Triangle& t) const;
  void setEdges();
  void buildQueue();
  void run();
  // --- The candidate queue ---
  void insert(Edge& e);
  void remove(Edge& e);
  void rekey(Edge& e);  // as removed and inserted again
  Edge* cheapest();
  int cheapestChild() const;  // a guess at the next cheapest edge, -1 when none
  bool inQueue(const Edge& e) const;
  int32_t& queuedAt(const Edge& e);
  void reserveQueue(size_t n);
  bool before(const QueueEntry& a, const QueueEntry& b) const;
  void place(int at, const QueueEntry& q);
  void siftUp(int at);
  void siftDown(int at);
  // --- Evaluation (simplify_cost.cpp) ---
  bool evaluate(Edge& e, bool recompute, uint64_t attr_mask, bool flip_check, bool limit_check);
  bool placeVertex(Edge& e);
  void placeVertexes(Edge* const* edges, int n);  // as placeVertex on each
  void gather(const Edge& e, uint64_t attr_mask);
  void interpolate(int x, const Vec& at, uint64_t attr_mask);
  void group(const Edge& e, uint64_t attr_mask);
  bool flipsAny(const Edge& e) const;
  bool limitsHold(const Edge& e, uint64_t attr_mask, float& extra_cost);
  // --- The collapse (simplify.cpp) ---
  void collapse(Edge& e);
  void relinkSide(Triangle& t, int side, int a, int b);
  void listEdge(int edge);
  int resolveEdge(int edge) const;
  void removeRef(int vertex, int tri);
  void reevaluate();
  // --- Stores (simplify_store.cpp) ---
  void writeTriangles(MeshBase& dest, uint64_t flags, int part);
  bool writeVertexesOnce(MeshBase& dest, uint64_t flags, int part);  // false: write and weld the corners

  Treated settings_;
  std::vector<float> part_weights_;
  uint64_t limit_mask_ = 0, weight_mask_ = 0, attr_mask_ = 0;
  int total_ = 0, current_ = 0;
  Box box_;
  bool has_box_ = false;

  HugeVector<VtxDupMap> dups_;
  std::vector<MtrlGroup> groups_;
  HugeVector<Vertex> vtxs_;
  HugeVector<Vec> pos_;  // of the unique vertexes, apart: most walks read only these
  HugeVector<Slice> slices_;  // each unique vertex's triangle references
  HugeVector<Triangle> tris_;
  HugeVector<TriangleOwner> owners_;  // beside tris_
  HugeVector<Corner> corners_;  // three per triangle, only when some group carries attributes
  HugeVector<Vec> dirs_;        // two per triangle (u and v growth), only when some group has UV0
  HugeVector<Edge> edges_;
  HugeVector<uint32_t> refs_;  // triangle << 2 | corner, in per-vertex slices

  // An eight-way heap of the edges in the queue, cheapest first; among equal
  // costs the most recently (re)inserted first.
  HugeVector<QueueEntry> queue_store_;
  QueueEntry* queue_ = nullptr;  // inside queue_store_, aligned for the children
  int queue_n_ = 0;
  HugeVector<QueueSlot> queued_;  // per edge
  uint32_t seq_ = 0;
  int guess_ = -1;  // the edge the next step likely takes

  // Scratch of one evaluation and one collapse, reused.
  std::vector<TriangleEx> ex_;
  std::vector<Corner> interps_;  // beside ex_, when corners are interpolated
  std::vector<int> removed_;  // indexes into ex_
  std::vector<Corner> merged_;
  std::vector<EdgeLink> links_;
  std::vector<Edge*> batch_;  // edges evaluated together
  std::vector<int> merged_away_;
  std::vector<int> order_, members_;  // grouping
  std::vector<IndexWeight> skin_;
};

}  // namespace OV
