// WorldManager::buildPathGraph: the world path graph, rebuilt from the full
// areas' path grids.
// Map: the scratch tables | leaves | leaf links (neighbourhood, sides,
// corners, the area's own links) | cluster levels | the build
//
// Costs follow the path grid's: 5 to a cell across a side, 7 to one across a
// corner, which counts only when one of the two cells beside both ends is
// open. Areas below state 3 and areas without a path grid are blocked space.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/base/str.h"
#include "engine/file/log.h"
#include "engine/image/image_type.h"
#include "engine/world/area_data.h"
#include "engine/world/area_path.h"
#include "engine/world/world_manager.h"

namespace OV::Game {
namespace {

constexpr uint8_t SideCost = 5, CornerCost = 7;

std::atomic<int> OverflowReports{0};

// Once per build at most, and eight times in a process.
void ReportOverflow() {
  const int n = OverflowReports.fetch_add(1);
  if (n >= 8) return;
  Str text = "[World] path graph: links past 256 for a region or 255 for a node were not added";
  if (n == 7) text += " (further reports suppressed)";
  LogLine(text);
}

bool UsableGrid(const AreaPath& p) {
  return p.grid.soft() && !p.grid.cube() && p.grid.hwType == IMAGE_I8 && p.grid.data &&
         p.grid.pitch >= uint32_t(p.grid.w());
}

int AreaIndex(int c, int res) { return c < 0 ? 0 : c < res ? 1 : 2; }

}  // namespace

// --- The scratch tables ---
void PathGraphScratch::Table::add(int32_t target, uint8_t cost, bool& full) {
  // Newest first: neighbouring cells mostly repeat the target just added.
  for (int i = count - 1; i >= 0; i--) {
    if (links[i].target != target) continue;
    links[i].cost = std::min(links[i].cost, cost);
    return;
  }
  if (count >= MaxRegionLinks) {
    full = true;
    return;
  }
  links[count++] = PathGraphLink{target, cost};
}

int32_t PathGraphScratch::node(int x, int y) const {
  const int ax = AreaIndex(x, res), ay = AreaIndex(y, res);
  const Neighbour& n = around[ay][ax];
  if (!n.path) return -1;
  const int cx = x - (ax - 1) * res, cy = y - (ay - 1) * res;
  const Image& g = n.path->grid;
  if (cx < 0 || cy < 0 || cx >= g.w() || cy >= g.h()) return -1;
  const uint8_t label = g.data[int64_t(cy) * g.pitch + cx];
  if (label >= n.path->count) return -1;  // blocked (255) or past the record's labels
  return n.base + label;
}

// --- Leaf links ---
void WorldManager::neighbourhood(PathGraphScratch& s, const Area& area) const {
  // Grids hold at most MaxSide cells a side: a border further out is blocked
  // space whatever the setting, so the walk along it stops there.
  s.res = std::min(path_resolution, AreaPath::MaxSide + 1);
  const int nodes = path_nodes.elms();
  for (int dy = -1; dy <= 1; dy++) {
    for (int dx = -1; dx <= 1; dx++) {
      PathGraphScratch::Neighbour& n = s.around[dy + 1][dx + 1];
      n = {};
      const Area* a = dx == 0 && dy == 0 ? &area : areaFullAt(VecI2(area.xy.x + dx, area.xy.y + dy));
      if (!a || !a->data || !a->data->area_path) continue;
      const AreaPath& p = *a->data->area_path;
      const int32_t base = a->data->path_base;
      // An area that took no part in this build (or a grid this build cannot
      // read) has no leaves to link to.
      if (base < 0 || int64_t(base) + p.count > nodes || !UsableGrid(p)) continue;
      n.path = &p;
      n.base = base;
    }
  }
}

namespace {

// Links centre cell (x, y) to its neighbour (x + dx, y + dy) when that lies in
// another area.
void LinkOut(PathGraphScratch& s, int x, int y, int dx, int dy) {
  const int res = s.res, tx = x + dx, ty = y + dy;
  if (tx >= 0 && ty >= 0 && tx < res && ty < res) return;  // inside the centre
  const int32_t from = s.node(x, y), to = s.node(tx, ty);
  if (from < 0 || to < 0) return;
  const bool diagonal = dx != 0 && dy != 0;
  if (diagonal && s.node(tx, y) < 0 && s.node(x, ty) < 0) return;
  s.regions[from - s.around[1][1].base].add(to, diagonal ? CornerCost : SideCost, s.overflow);
}

// The side cells 1 .. res - 2 of the four sides, each to the three cells
// across its border. A side's cells and the facing cells are looked up once:
// inner[k] and outer[k] are the leaves of cell k along the side, in the
// centre and across the border.
void LinkSide(PathGraphScratch& s, const int32_t* inner, const int32_t* outer) {
  const int32_t base = s.around[1][1].base;
  for (int k = 1; k < s.res - 1; k++) {
    const int32_t from = inner[k];
    if (from < 0) continue;
    PathGraphScratch::Table& t = s.regions[from - base];
    for (int d = -1; d <= 1; d++) {
      const int32_t to = outer[k + d];
      if (to < 0) continue;
      if (d != 0 && inner[k + d] < 0 && outer[k] < 0) continue;  // the diagonal rule
      t.add(to, d != 0 ? CornerCost : SideCost, s.overflow);
    }
  }
}

void LinkSides(PathGraphScratch& s) {
  const int last = s.res - 1;
  int32_t inner[AreaPath::MaxSide + 1], outer[AreaPath::MaxSide + 1];
  // West (x = 0), east (x = last), then the rows y = 0 and y = last.
  for (int side = 0; side < 4; side++) {
    for (int k = 0; k <= last; k++) {
      const int x = side == 0 ? 0 : side == 1 ? last : k, y = side < 2 ? k : side == 2 ? 0 : last;
      const int dx = side == 0 ? -1 : side == 1 ? 1 : 0, dy = side < 2 ? 0 : side == 2 ? -1 : 1;
      inner[k] = s.node(x, y);
      outer[k] = s.node(x + dx, y + dy);
    }
    LinkSide(s, inner, outer);
  }
}

}  // namespace

void WorldManager::linkCorner(PathGraphScratch& s, int x, int y) const {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++)
      if (dx != 0 || dy != 0) LinkOut(s, x, y, dx, dy);
}

namespace {

// The area's own links, both ways; pairs naming labels it does not have are
// skipped.
void LinkOwn(PathGraphScratch& s, const AreaPath& p) {
  const int32_t base = s.around[1][1].base;
  for (const AreaPathLink& l : p.links) {
    if (l.lo >= p.count || l.hi >= p.count || l.lo == l.hi) continue;
    s.regions[l.lo].add(base + l.hi, l.cost, s.overflow);
    s.regions[l.hi].add(base + l.lo, l.cost, s.overflow);
  }
}

// Appends a table's links to a node, last added first, at most a byte's worth.
void TakeLinks(PathNode& node, const PathGraphScratch::Table& t, Memc<PathGraphLink>& links, bool& overflow) {
  const int n = std::min(t.count, PathGraphScratch::MaxNodeLinks);
  if (t.count > n) overflow = true;
  node.first_link = links.elms();
  node.link_count = uint8_t(n);
  if (!n) return;
  PathGraphLink* out = &links[links.addNum(n)];
  for (int i = n - 1; i >= 0; i--) *out++ = t.links[i];
}

// A cluster's links, in the order found.
void TakeLinksInOrder(PathNode& node, const PathGraphScratch::Table& t, Memc<PathGraphLink>& links,
                      bool& overflow) {
  const int n = std::min(t.count, PathGraphScratch::MaxNodeLinks);
  if (t.count > n) overflow = true;
  node.first_link = links.elms();
  node.link_count = uint8_t(n);
  if (n) std::memcpy(&links[links.addNum(n)], t.links, sizeof(PathGraphLink) * size_t(n));
}

// --- Cluster levels ---
PathNode NewCluster(int32_t self, int32_t first_child) {
  PathNode c;
  c.leaf = 0;
  c.link_count = 0;
  c.parent = -1;
  c.next = self;
  c.xy = VecI2(first_child, 0);
  return c;
}

// Puts `member` into `cluster`'s ring, after its first child.
void Join(Memc<PathNode>& nodes, int32_t member, int32_t cluster) {
  PathNode& m = nodes[member];
  if (m.parent != -1) return;
  m.parent = cluster;
  const int32_t first = nodes[cluster].firstChild();
  if (member == first) return;
  m.next = nodes[first].next;
  nodes[first].next = member;
}

int RingLength(const Memc<PathNode>& nodes, int32_t start) {
  int n = 1;
  for (int32_t i = nodes[start].next; i != start; i = nodes[i].next) n++;
  return n;
}

bool HasFreeTarget(const Memc<PathNode>& nodes, const Memc<PathGraphLink>& links, int32_t i) {
  const PathNode& node = nodes[i];
  for (int l = node.first_link + node.link_count - 1; l >= node.first_link; l--) {
    const int32_t t = links[l].target;
    if (t != i && nodes[t].parent == -1) return true;
  }
  return false;
}

// Step 1: nodes of the level with a free target start a cluster with all
// their free targets; the others are remembered.
void FormClusters(Memc<PathNode>& nodes, const Memc<PathGraphLink>& links, int begin, int end,
                  Memc<int32_t>& remembered) {
  remembered.clear();
  for (int32_t i = begin; i < end; i++) {
    if (nodes[i].link_count == 0 || nodes[i].parent != -1) continue;
    if (!HasFreeTarget(nodes, links, i)) {
      remembered.add(i);
      continue;
    }
    const int32_t c = nodes.elms();
    nodes.add(NewCluster(c, i));
    const PathNode& node = nodes[i];
    for (int l = node.first_link + node.link_count - 1; l >= node.first_link; l--)
      if (links[l].target != i) Join(nodes, links[l].target, c);
    Join(nodes, i, c);
  }
}

// Step 2: a remembered node still alone joins the shortest ring among its
// targets' clusters, right after that target.
void JoinRemembered(Memc<PathNode>& nodes, const Memc<PathGraphLink>& links, const Memc<int32_t>& remembered) {
  for (const int32_t r : remembered) {
    if (nodes[r].parent != -1) continue;
    int32_t best = -1;
    int best_length = 0;
    const PathNode& node = nodes[r];
    for (int l = node.first_link + node.link_count - 1; l >= node.first_link; l--) {
      const int32_t t = links[l].target;
      if (t == r || nodes[t].parent == -1) continue;
      const int length = RingLength(nodes, t);
      if (best >= 0 && length >= best_length) continue;
      best = t;
      best_length = length;
    }
    if (best < 0) continue;
    nodes[r].parent = nodes[best].parent;
    nodes[r].next = nodes[best].next;
    nodes[best].next = r;
  }
}

// Step 3: a cluster links to every other cluster its members' targets belong
// to, at the lowest cost seen.
void AddClusterLink(PathGraphScratch& s, int32_t c, int32_t p, uint8_t cost) {
  PathGraphScratch::Table& t = s.cluster;
  if (s.cluster_owner[p] == c) {
    PathGraphLink& l = t.links[s.cluster_slot[p]];
    l.cost = std::min(l.cost, cost);
    return;
  }
  if (t.count >= PathGraphScratch::MaxRegionLinks) {
    s.overflow = true;
    return;
  }
  s.cluster_owner[p] = c;
  s.cluster_slot[p] = t.count;
  t.links[t.count++] = PathGraphLink{p, cost};
}

// Members link within their level [begin, end), whose parents are packed.
void LinkCluster(Memc<PathNode>& nodes, Memc<PathGraphLink>& links, PathGraphScratch& s, int32_t c, int begin,
                 int end) {
  s.cluster.count = 0;
  const int32_t first = nodes[c].firstChild();
  const int32_t* parents = s.level_parents.data();
  int32_t m = first;
  do {
    const PathNode& member = nodes[m];
    for (int l = member.first_link; l < member.first_link + member.link_count; l++) {
      const int32_t t = links[l].target;
      const int32_t p = t >= begin && t < end ? parents[t - begin] : nodes[t].parent;
      if (p == -1 || p == c) continue;
      AddClusterLink(s, c, p, links[l].cost);
    }
    m = member.next;
  } while (m != first);
  TakeLinksInOrder(nodes[c], s.cluster, links, s.overflow);
}

// Sizes the cluster tables' look-ups to the node list, every entry free.
void ResetClusterSlots(PathGraphScratch& s, int nodes) {
  if (s.cluster_owner.elms() < nodes) {
    s.cluster_owner.setNum(nodes);
    s.cluster_slot.setNum(nodes);
  }
  std::fill(s.cluster_owner.begin(), s.cluster_owner.end(), -1);
}

}  // namespace

// --- The build ---
void WorldManager::buildPathGraph() {
  path_nodes.clear();
  path_links.clear();
  if (!path_scratch) path_scratch = std::make_unique<PathGraphScratch>();
  PathGraphScratch& s = *path_scratch;
  s.overflow = false;

  // Leaves: a node per region of each full area's grid.
  for (int i = areas_full.elms() - 1; i >= 0; i--) {
    Area::Data* data = areas_full[i]->data;
    if (!data) continue;
    AreaPath* p = data->area_path;
    if (!p) {
      data->path_base = -1;
      continue;
    }
    data->path_base = path_nodes.elms();
    if (p->dirty) p->computeRegions();
    for (int label = 0; label < p->count; label++) {
      const int32_t index = path_nodes.elms();
      PathNode& leaf = path_nodes.New();
      leaf.index = index;
      leaf.leaf = 1;
      leaf.link_count = 0;
      leaf.first_link = 0;
      leaf.parent = -1;
      leaf.next = index;
      leaf.xy = areas_full[i]->xy;
      leaf.region = label;
    }
  }

  // Their links, area by area in the same order.
  for (int i = areas_full.elms() - 1; i >= 0; i--) {
    const Area& area = *areas_full[i];
    if (!area.data || !area.data->area_path || area.data->path_base < 0) continue;
    const AreaPath& p = *area.data->area_path;
    neighbourhood(s, area);
    for (int r = 0; r < p.count; r++) s.regions[r].count = 0;
    if (s.around[1][1].path && s.res > 0) {
      LinkSides(s);
      const int last = s.res - 1;
      linkCorner(s, 0, 0);
      if (last > 0) {
        linkCorner(s, last, 0);
        linkCorner(s, 0, last);
        linkCorner(s, last, last);
      }
    }
    s.around[1][1].base = area.data->path_base;  // own links even without a readable grid
    LinkOwn(s, p);
    for (int r = p.count - 1; r >= 0; r--)
      TakeLinks(path_nodes[area.data->path_base + r], s.regions[r], path_links, s.overflow);
  }

  // Cluster levels until one forms no cluster.
  int begin = 0, end = path_nodes.elms();
  while (begin < end) {
    FormClusters(path_nodes, path_links, begin, end, s.remembered);
    JoinRemembered(path_nodes, path_links, s.remembered);
    ResetClusterSlots(s, path_nodes.elms());
    s.level_parents.setNum(end - begin);
    for (int i = begin; i < end; i++) s.level_parents[i - begin] = path_nodes[i].parent;
    for (int32_t c = end; c < path_nodes.elms(); c++) LinkCluster(path_nodes, path_links, s, c, begin, end);
    begin = end;
    end = path_nodes.elms();
  }

  if (s.overflow) ReportOverflow();
}

}  // namespace OV::Game
