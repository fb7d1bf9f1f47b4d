// The world path graph: one leaf node per region of every full area's path
// grid, linked to the regions of the same and the eight neighbouring areas,
// then levels of cluster nodes until no more clusters form. Rebuilt from
// scratch by every update; nothing here searches it.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"

namespace OV {
class AreaPath;
}

namespace OV::Game {

struct PathNode {
  int32_t index = 0;        // a leaf's own index in the node list
  int32_t search = 0;       // for path searches; unused here
  uint8_t leaf = 0;         // 1 a region of an area, 0 a cluster
  uint8_t link_count = 0;
  int32_t first_link = 0;   // into the link list
  int32_t parent = -1;      // the containing cluster, -1 none
  int32_t next = 0;         // next member of the same cluster's ring (itself when alone)
  VecI2 xy = VecI2(0, 0);   // leaf: the area; cluster: xy.x is first_child
  int32_t region = 0;       // leaf: the region label
  int32_t firstChild() const { return xy.x; }
};

struct PathGraphLink {  // plain, so the lists grow without a constructor call each
  int32_t target;
  uint8_t cost;
};

// The build's working tables, kept on the heap by the world and reused by
// every build (about half a megabyte: too much for a stack). Each table is
// bounded; links past a bound are dropped and `overflow` is set.
struct PathGraphScratch {
  static constexpr int MaxRegions = 256;      // labels are bytes
  static constexpr int MaxRegionLinks = 256;  // distinct targets kept per region
  static constexpr int MaxNodeLinks = 255;    // a node's link_count is a byte

  struct Neighbour {
    const AreaPath* path = nullptr;  // null: not full, or no usable path grid
    int32_t base = -1;               // its first leaf
  };
  struct Table {
    int32_t count = 0;
    PathGraphLink links[MaxRegionLinks];
    // Adds a link or lowers the cost of the one to the same target.
    void add(int32_t target, uint8_t cost, bool& overflow);
  };

  Neighbour around[3][3];  // [dy + 1][dx + 1]; the centre area at [1][1]
  int32_t res = 0;         // path-grid cells per area side
  Table regions[MaxRegions];
  Table cluster;
  // Where a cluster's table holds each target: cluster_slot[t] is valid when
  // cluster_owner[t] names the cluster being linked (cluster tables grow
  // large, so no linear search).
  Memc<int32_t> cluster_owner, cluster_slot;
  Memc<int32_t> level_parents;  // the current level's parents, packed for the cluster links
  Memc<int32_t> remembered;  // nodes of a level whose targets all had a cluster
  bool overflow = false;

  // The leaf of cell (x, y) in the centre's cell coordinates, which reach one
  // area into each neighbour (-res .. 2 res - 1); -1 when blocked or absent.
  int32_t node(int x, int y) const;
};

}  // namespace OV::Game
