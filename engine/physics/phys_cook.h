// Cooked hulls and triangle meshes in our own layout: the bytes a PhysMesh
// keeps and the backend builds its shapes from.
//
//   "OVCK", var-uint version 1, kind byte, then
//   hull (kind 0): u8 point count (1..255), the points (3 floats each),
//     var-uint polygon count, each polygon: plane (normal, distance), u8
//     corner count (>= 3), the corners as u8 point indexes;
//   triangle mesh (kind 1): u32 vertex count, u32 triangle count, u8 flags
//     (1: 16-bit indexes, 2: remap table), the points, 3 indexes per triangle,
//     then with flag 2 one u32 source triangle per triangle.
//
// Reading checks every count against the bytes left, every index against the
// point count and every float for finiteness, so nothing unchecked reaches
// the backend.
//
// Map: records | cooking | reading
#pragma once
#include <cstdint>

#include "engine/math/vec.h"
#include "engine/memory/mems.h"

namespace OV {

class MeshBase;

// --- Records ---
inline constexpr int CookHullVertexLimit = 255;
inline constexpr int CookMesh16BitLimit = 65536;  // vertex counts up to this use 16-bit indexes
inline constexpr uint32_t CookVersion = 1;
enum COOK_KIND : uint8_t { COOK_HULL, COOK_MESH };

struct CookedHull {
  struct Polygon {
    Vec normal;
    float d = 0;          // plane: Dot(normal, p) == d
    int32_t first = 0;    // into corners
    int32_t count = 0;
  };
  Mems<Vec> points;
  Mems<Polygon> polygons;
  Mems<uint8_t> corners;

  void clear() { points.del(); polygons.del(); corners.del(); }
};

struct CookedMesh {
  Mems<Vec> points;
  Mems<int32_t> ind;     // 3 per triangle
  Mems<int32_t> remap;   // source triangle of each triangle, when asked
  bool wide = false;     // 32-bit indexes in the stream

  void clear() { points.del(); ind.del(); remap.del(); wide = false; }
};

// --- Cooking ---
// The convex hull of the points, reduced to at most 255 points (the extreme
// ones kept), with its polygons and their planes. False for no points or a
// non-finite one. Unless cut to 255, every point lies inside every polygon's
// plane within HullTolerance times the set's extent (its longest box side).
inline constexpr double HullTolerance = 1e-6;
bool ComputeHull(const Vec* points, int count, CookedHull& hull);
void WriteHull(const CookedHull& hull, Mems<uint8_t>& out);
// Triangles of the mesh (quads split as (a, b, d), (d, b, c)); remap adds the
// identity table (triangles are never reordered). False without triangles.
bool CookTriangles(const MeshBase& base, bool remap, Mems<uint8_t>& out);

// --- Reading ---
bool IsCooked(const uint8_t* data, int size);  // begins with "OVCK" and our version
// The kind byte, or -1 when the data is not ours.
int CookedKind(const uint8_t* data, int size);
bool ReadHull(const uint8_t* data, int size, CookedHull& hull);
bool ReadMesh(const uint8_t* data, int size, CookedMesh& mesh);

}  // namespace OV
