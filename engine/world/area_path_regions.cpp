// AreaPath::computeRegions: regions of the path grid and the links between
// them.
// Map: the cell view | provisional ids | merge passes | labels | links
//
// The merge is bounded on purpose: a few passes in which every root may take
// its unmarked neighbouring roots, so a long or winding open space ends as
// several regions joined by links rather than as one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/log.h"
#include "engine/image/image_type.h"
#include "engine/world/area_path.h"

namespace OV {
namespace {

constexpr int MaxCells = AreaPath::MaxSide * AreaPath::MaxSide;
constexpr uint8_t SideCost = 5, CornerCost = 7;
constexpr int16_t NoId = -1;

// --- The cell view ---
// One pass over the grid's cells keeps per-cell working ids; the image rows
// are read and written through its pitch.
struct Cells {
  int w = 0, h = 0;
  uint8_t* data = nullptr;
  uint32_t pitch = 0;

  uint8_t& at(int x, int y) const { return data[int64_t(y) * pitch + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

bool UsableGrid(const Image& grid) {
  return grid.soft() && !grid.cube() && grid.hwType == IMAGE_I8 && grid.data && grid.w() >= 1 &&
         grid.h() >= 1 && grid.w() <= AreaPath::MaxSide && grid.h() <= AreaPath::MaxSide &&
         grid.pitch >= uint32_t(grid.w());
}

struct Regions {
  std::array<int16_t, MaxCells> id;      // per cell (y * w + x), NoId when blocked
  std::array<int16_t, MaxCells> parent;  // per provisional id
  std::array<uint8_t, MaxCells> marked;  // per provisional id, in the current pass
  int ids = 0;
};

// --- Provisional ids ---
// Counted from the last cell back to the first.
void AssignIds(const Cells& c, Regions& r) {
  r.ids = 0;
  for (int i = c.w * c.h - 1; i >= 0; i--) {
    if (c.at(i % c.w, i / c.w) == AreaPath::Blocked) {
      r.id[i] = NoId;
      continue;
    }
    r.id[i] = int16_t(r.ids);
    r.parent[r.ids] = int16_t(r.ids);
    r.ids++;
  }
}

// --- Merge passes ---
void TryJoin(Regions& r, int f, int g) {
  if (g == NoId || g == f || r.parent[g] != g || r.marked[g]) return;
  r.parent[g] = int16_t(f);
  r.marked[f] = 1;
}

void MergePass(const Cells& c, Regions& r) {
  std::fill_n(r.marked.begin(), r.ids, uint8_t(0));
  for (int y = 0; y < c.h; y++) {
    for (int x = 0; x < c.w; x++) {
      const int f = r.id[y * c.w + x];
      if (f == NoId || r.parent[f] != f) continue;
      const int right = x + 1 < c.w ? r.id[y * c.w + x + 1] : NoId;
      TryJoin(r, f, right);
      if (y + 1 >= c.h) continue;  // the last row joins rightwards only
      const int lower = r.id[(y + 1) * c.w + x];
      TryJoin(r, f, lower);
      if (x + 1 < c.w && (right != NoId || lower != NoId)) TryJoin(r, f, r.id[(y + 1) * c.w + x + 1]);
    }
  }
  for (int i = 0; i < c.w * c.h; i++)
    if (r.id[i] != NoId) r.id[i] = r.parent[r.id[i]];
}

// --- Labels ---
// From the last cell back; regions past the last label keep no cells.
int WriteLabels(const Cells& c, Regions& r) {
  std::array<int16_t, MaxCells>& label = r.parent;  // the parents are no longer needed
  std::fill_n(label.begin(), r.ids, NoId);
  int count = 0;
  bool dropped = false;
  for (int i = c.w * c.h - 1; i >= 0; i--) {
    const int f = r.id[i];
    uint8_t& cell = c.at(i % c.w, i / c.w);
    if (f == NoId) continue;
    if (label[f] == NoId && count < AreaPath::MaxRegions) label[f] = int16_t(count++);
    if (label[f] == NoId) {
      dropped = true;
      cell = AreaPath::Blocked;
      continue;
    }
    cell = uint8_t(label[f]);
  }
  if (dropped) LogLine(Str(u"[AreaPath] more than 255 regions: the remaining cells stay blocked"));
  return count;
}

// --- Links ---
// A corner step counts only when one of the two cells beside both its ends is open.
bool CornerOpen(const Cells& c, int x0, int y0, int x1, int y1) {
  return c.at(x1, y0) != AreaPath::Blocked || c.at(x0, y1) != AreaPath::Blocked;
}

class LinkTable {
 public:
  explicit LinkTable(Memc<AreaPathLink>& links) : links_(links), at_(size_t(AreaPath::MaxRegions) * AreaPath::MaxRegions, 0) {
    links_.clear();
  }

  void add(uint8_t a, uint8_t b, uint8_t cost) {
    const uint8_t lo = std::min(a, b), hi = std::max(a, b);
    uint16_t& at = at_[size_t(lo) * AreaPath::MaxRegions + hi];
    if (at == 0) {
      links_.add(AreaPathLink{lo, hi, cost});
      at = uint16_t(links_.elms());
      return;
    }
    AreaPathLink& l = links_[at - 1];
    l.cost = std::min(l.cost, cost);
  }

 private:
  Memc<AreaPathLink>& links_;
  std::vector<uint16_t> at_;  // per pair: its index in links + 1, 0 when absent
};

void LinkRegions(const Cells& c, Memc<AreaPathLink>& links) {
  LinkTable table(links);
  auto consider = [&](uint8_t a, int x, int y, uint8_t cost) {
    if (!c.inside(x, y)) return;
    const uint8_t b = c.at(x, y);
    if (b != AreaPath::Blocked && b != a) table.add(a, b, cost);
  };
  for (int y = 0; y < c.h; y++) {
    for (int x = 0; x < c.w; x++) {
      const uint8_t a = c.at(x, y);
      if (a == AreaPath::Blocked) continue;
      consider(a, x - 1, y, SideCost);
      consider(a, x, y + 1, SideCost);
      if (c.inside(x + 1, y + 1) && CornerOpen(c, x, y, x + 1, y + 1)) consider(a, x + 1, y + 1, CornerCost);
      if (c.inside(x - 1, y + 1) && CornerOpen(c, x, y, x - 1, y + 1)) consider(a, x - 1, y + 1, CornerCost);
    }
  }
}

}  // namespace

bool AreaPath::computeRegions() {
  dirty = 0;
  count = 0;
  links.clear();
  if (!UsableGrid(grid)) return false;
  const Cells c{grid.w(), grid.h(), grid.data, grid.pitch};
  auto r = std::make_unique<Regions>();
  AssignIds(c, *r);
  const int passes = std::max(c.w, c.h) > 47 ? 3 : 2;
  for (int p = 0; p < passes; p++) MergePass(c, *r);
  count = uint8_t(WriteLabels(c, *r));
  LinkRegions(c, links);
  return true;
}

}  // namespace OV
