// AreaPath: one area's coarse path grid, a 32 x 32 image of region labels
// (255 blocked) and the links between neighbouring regions, stored in the
// area file's "AreaPath" chunk (format 1 written; 0 and 1 read).
// computeRegions (area_path_regions.cpp) labels the open cells into regions
// and links neighbouring regions: cost 5 across a side, 7 across a corner.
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
  static constexpr uint8_t Blocked = 255;
  static constexpr int MaxSide = 64;     // the largest grid computeRegions labels
  static constexpr int MaxRegions = 255;  // labels are bytes and 255 means blocked

  uint8_t dirty = 0;   // the labels need computing again
  uint8_t count = 0;   // regions
  Image grid;          // I8, software, a label per cell
  Memc<AreaPathLink> links;

  AreaPath& del();
  // The chunk body, format 1. The stored form keeps no dirty flag, so a dirty
  // record is labelled first.
  bool save(File& f);
  bool load(File& f);        // any failure empties the record

  // Relabels `grid` (any value but 255 counts as open) and rebuilds `links`;
  // `dirty` 0. Cells of regions past the 255th stay blocked, logged once per
  // call. False, with no regions, when `grid` is not a soft I8 image of at
  // most 64 x 64.
  bool computeRegions();
};

}  // namespace OV
