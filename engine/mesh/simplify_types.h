// The simplifier's element records, shared by its three sources.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/math/vec.h"
#include "engine/math/vec2.h"
#include "engine/mesh/simplify.h"

namespace OV {

// Smallest normal float: the least area a triangle counts with.
inline constexpr float SimplifyMinArea = 1.1754944e-38f;
// The cost of a refused collapse; no threshold reaches it (those stop at 1.7014117e38).
inline constexpr float SimplifyRefused = 3.4028235e38f;
inline constexpr float SimplifyMaxThreshold = 1.7014117e38f;
inline constexpr float SimplifyEps = 1.0f / 32768;

// The MESH_ flags of each corner component set.
inline constexpr uint64_t SimplifyCompFlags[Simplify::COMPS] = {
    MESH_VTX_POSITION2, MESH_VTX_NORMAL, MESH_VTX_UV0,      MESH_VTX_UV1,                    MESH_VTX_UV2,
    MESH_VTX_UV3,       MESH_VTX_COLOR,  MESH_VTX_MATERIAL, MESH_VTX_BONES | MESH_VTX_WEIGHTS, MESH_VTX_SCALAR,
};
inline constexpr uint64_t SimplifyCornerFlags = 0x3FF2;  // everything a corner carries
inline constexpr uint64_t SimplifyUVFlags = MESH_VTX_UV0 | MESH_VTX_UV1 | MESH_VTX_UV2 | MESH_VTX_UV3;
inline constexpr uint64_t SimplifySkinFlags = MESH_VTX_BONES | MESH_VTX_WEIGHTS;

struct Simplify::Corner {
  Vec pos2{0, 0, 0};
  Vec nrm{0, 0, 0};
  Vec2 uv[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  float color[4] = {1, 1, 1, 1};
  float mtrl[5] = {};
  VecUS4 bones{0, 0, 0, 0};
  VecB4 weights{255, 0, 0, 0};
  float scalar = 0;
};

struct Simplify::VtxDupMap {
  Vec pos;
  int32_t rep;  // must follow the position (SetVtxDup)
  int32_t unique;
  Vec2 uv0;
  int32_t group;
};

// What an edge's cost reads; its position is pos_[index], its triangles slices_[index].
struct alignas(32) Simplify::Vertex {
  double q[10] = {};  // aa ab ac ad bb bc bd cc cd dd
  double area = 0;
  uint8_t flags = 0;  // 1 border, 2 seam
};

struct Simplify::Slice {  // of refs_
  int32_t first = 0, count = 0;
};
inline constexpr uint8_t SimplifyBorder = 1, SimplifySeam = 2;

struct Simplify::Triangle {
  // What the walks around a vertex read; its part and material group (whose
  // component mask it has) live in owners_, its texture-space directions in
  // dirs_.
  int32_t v[3];  // unique vertexes (global dup-map entries while adding)
  int32_t e[3] = {-1, -1, -1};  // side k joins corners k and k + 1
  uint8_t alive = 0;
  Vec nrm{0, 0, 0};
  float area = 0;  // weighted
};

struct Simplify::TriangleOwner {  // what few walks read, apart
  int32_t part = 0, group = 0;
};

struct alignas(32) Simplify::Edge {  // two to a cache line
  int32_t v[2];  // smaller first
  int32_t tris = 0;
  float cost = 0;
  Vec pos{0, 0, 0};  // its queue position is queued_[index].at
  int32_t mark = 0;  // during a collapse: listed in links_ (1) or merged away (-2 - target)
};

// A queue entry: the cost's bits ordered as the cost (NaN as +infinity, -0 as
// 0); among equal costs the edge (re)inserted last comes first.
struct Simplify::QueueEntry {
  uint32_t key;
  int32_t edge;
};
struct Simplify::QueueSlot {  // per edge
  int32_t at;    // its queue position, -1 when out of the queue
  uint32_t seq;  // its (re)insertion number
};

struct Simplify::MtrlGroup {
  uint64_t mask;
  const Material* m[5];
};

struct Simplify::TriangleEx {
  int32_t tri;
  int8_t at_a, at_b;  // corner numbers at the collapsing vertexes, -1 when absent
  bool removed;
  uint16_t pending;   // components still to be grouped
  float area;
  int32_t to[COMPS];  // merged value of each component, index into merged_
  // The corner interpolated at the new position is interps_[this record's index].
};

struct Simplify::EdgeLink {
  int32_t edge, v0, v1;
  uint32_t old_cost;  // the cost's bits before a re-evaluation
  bool changed;       // by it
};

inline bool SimplifyFinite(const Vec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// --- Quadrics: aa ab ac ad bb bc bd cc cd dd ---
inline void QuadricAddPlane(double (&q)[10], const Vec& n, double d, double w) {
  const double a = n.x, b = n.y, c = n.z;
  q[0] += w * a * a, q[1] += w * a * b, q[2] += w * a * c, q[3] += w * a * d;
  q[4] += w * b * b, q[5] += w * b * c, q[6] += w * b * d;
  q[7] += w * c * c, q[8] += w * c * d, q[9] += w * d * d;
}
inline double QuadricEval(const double (&q)[10], const Vec& p) {
  const double x = p.x, y = p.y, z = p.z;
  return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
         2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
}

}  // namespace OV
