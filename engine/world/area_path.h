// AreaPath: one area's coarse path grid, a 32 x 32 image of region labels
// (255 blocked) and the links between neighbouring regions, stored in the
// area file's "AreaPath" chunk (format 1 written; 0 and 1 read).
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/memory/memc.h"

namespace OV {

class File;

struct AreaPathLink {
  uint8_t lo, hi;  // region labels, lo < hi
  uint8_t cost;
};

class AreaPath {
 public:
  static constexpr int Resolution = 32;
  static constexpr uint32_t Format = 1;

  uint8_t dirty = 0;   // the labels need computing again
  uint8_t count = 0;   // regions
  Image grid;          // I8, software, a label per cell
  Memc<AreaPathLink> links;

  AreaPath& del();
  bool save(File& f) const;  // the chunk body, format 1
  bool load(File& f);        // any failure empties the record
};

}  // namespace OV
