// Poly: the working polygon of mesh triangulation. A cyclic list of links into
// a shared vertex array (only x and y are used), a cached angle at every link,
// a cached winding, removal of a link with local angle updates, and the joining
// of a hole through a bridge.
#pragma once
#include <cstdint>

#include "engine/math/vec.h"
#include "engine/memory/meml.h"

namespace OV {

struct PolyLink {
  int32_t vertex;  // index into the vertices
  int32_t edge;    // the builder's number
  float angle;     // from the previous vertex's direction to the next's, 0 … 2π
};

class Poly {
 public:
  enum Winding : uint8_t { WINDING_UNKNOWN, WINDING_FALSE, WINDING_TRUE };

  uint8_t angles_valid = 0;
  int32_t id = 0;
  const Vec* vertices = nullptr;  // not owned
  Meml<PolyLink> links;
  uint8_t winding = WINDING_UNKNOWN;

  Poly() = default;
  Poly(const Poly&) = delete;
  Poly& operator=(const Poly&) = delete;

  Poly& del();
  Poly& set(const Vec* vertices, int id);
  PolyLink& add(int vertex, int edge);  // appends a link (angles become stale)

  void computeAngles();
  // True for vertices running counter-clockwise (x right, y up); cached.
  bool reversedWinding();
  // Unlinks link and updates its neighbours' angles; returns the next link's
  // new angle (0 when nothing is left or the angles are not valid).
  float removeLink(MemlNode* link);
  // Joins hole into this polygon through the bridge l–h and back; l is a link
  // of this polygon, h one of the hole, which stays as it is.
  void joinHole(const Poly& hole, MemlNode* l, MemlNode* h);

 private:
  MemlNode* prev(MemlNode* n) const { return n->prev ? n->prev : links.last(); }
  MemlNode* next(MemlNode* n) const { return n->next ? n->next : links.first(); }
  void computeAngle(MemlNode* prev, MemlNode* at, MemlNode* next) const;
};

}  // namespace OV
