// The world path graph: one leaf node per region of every full area's path
// grid, linked to the regions of the same and the eight neighbouring areas,
// then levels of cluster nodes until no more clusters form. Rebuilt from
// scratch by every update; nothing here searches it.
#pragma once
#include <cstdint>

#include "engine/math/vec_int.h"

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

struct PathGraphLink {
  int32_t target = 0;
  uint8_t cost = 0;
};

}  // namespace OV::Game
