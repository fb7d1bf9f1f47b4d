// The world path graph built over areas set up by hand on a world manager:
// leaves and their links on small worked examples (costs 5 and 7, the
// diagonal rule, neighbours below state 3), a block of noise areas against a
// checker that states the link rule over the whole block, cluster levels on a
// worked example, and tables held to their bounds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/image/image_type.h"
#include "engine/world/area_data.h"
#include "engine/world/area_path.h"
#include "engine/world/world_manager.h"
#include "tests/support/log_capture.h"

namespace {

using namespace OV;
using namespace OV::Game;

constexpr int N = AreaPath::Resolution;

struct LabelledCell {
  int x, y;
  uint8_t label;
};

// --- Areas by hand ---
Area& PutArea(WorldManager& w, VecI2 xy, int state) {
  Area& a = *w.grid.get(xy)->data();
  a.state = state;
  a.data = new Area::Data(&a);
  a.data->area_path = new AreaPath;
  if (state == AREA_FULL) {
    w.areas_full.add(&a);
    if (w.rect_full.max.x < w.rect_full.min.x) w.rect_full = RectI{xy.x, xy.y, xy.x, xy.y};
    w.rect_full.min.x = std::min(w.rect_full.min.x, xy.x);
    w.rect_full.min.y = std::min(w.rect_full.min.y, xy.y);
    w.rect_full.max.x = std::max(w.rect_full.max.x, xy.x);
    w.rect_full.max.y = std::max(w.rect_full.max.y, xy.y);
  } else {
    (state == AREA_ACTIVE ? w.areas_active : w.areas_loaded).add(&a);
  }
  return a;
}

// A grid already labelled: the given cells, the rest blocked.
AreaPath& Labelled(Area& a, int count, const std::vector<LabelledCell>& cells,
                   const std::vector<AreaPathLink>& links = {}) {
  AreaPath& p = *a.data->area_path;
  EXPECT_TRUE(p.grid.createSoft(N, N, 1, IMAGE_I8));
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) p.grid.data[y * p.grid.pitch + x] = AreaPath::Blocked;
  for (const LabelledCell& c : cells) p.grid.data[c.y * p.grid.pitch + c.x] = c.label;
  p.count = uint8_t(count);
  p.dirty = 0;
  for (const AreaPathLink& l : links) p.links.add(l);
  return p;
}

// An open/blocked pattern for computeRegions to label.
AreaPath& Dirty(Area& a, const std::function<bool(int, int)>& open) {
  AreaPath& p = *a.data->area_path;
  EXPECT_TRUE(p.grid.createSoft(N, N, 1, IMAGE_I8));
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) p.grid.data[y * p.grid.pitch + x] = open(x, y) ? 0 : AreaPath::Blocked;
  p.dirty = 1;
  return p;
}

bool Noise(int x, int y, uint32_t seed) {
  uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed * 83492791u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return (v & 7) >= 3;
}

// --- Reading the graph ---
using Leaf = std::tuple<int, int, int>;  // area x, area y, region
using LinkSet = std::map<Leaf, int>;     // target leaf -> cost

Leaf LeafOf(const WorldManager& w, int node) {
  const PathNode& n = w.path_nodes[node];
  return {n.xy.x, n.xy.y, n.region};
}

int NodeOf(const WorldManager& w, VecI2 xy, int region) {
  for (int i = 0; i < w.path_nodes.elms(); i++) {
    const PathNode& n = w.path_nodes[i];
    if (n.leaf && n.xy == xy && n.region == region) return i;
  }
  return -1;
}

// A leaf's links by target; a target listed twice fails.
LinkSet LinksOf(const WorldManager& w, int node) {
  LinkSet got;
  const PathNode& n = w.path_nodes[node];
  for (int l = n.first_link; l < n.first_link + n.link_count; l++) {
    const PathGraphLink& link = w.path_links[l];
    EXPECT_TRUE(got.emplace(LeafOf(w, link.target), link.cost).second) << "target listed twice";
  }
  return got;
}

std::vector<std::pair<int, int>> RawLinks(const WorldManager& w, int node) {
  std::vector<std::pair<int, int>> out;
  const PathNode& n = w.path_nodes[node];
  for (int l = n.first_link; l < n.first_link + n.link_count; l++)
    out.push_back({w.path_links[l].target, w.path_links[l].cost});
  return out;
}

std::set<int> Ring(const WorldManager& w, int cluster) {
  std::set<int> members;
  const int first = w.path_nodes[cluster].firstChild();
  int m = first;
  do {
    EXPECT_TRUE(members.insert(m).second) << "ring revisits " << m;
    m = w.path_nodes[m].next;
  } while (m != first && members.size() <= size_t(w.path_nodes.elms()));
  return members;
}

// --- Leaves and their links ---

// Two areas side by side, worked out cell by cell: A's region 0 at (31,5)
// faces B's region 1 at (0,5) (cost 5) and B's region 0 at (0,6) across the
// corner, where B's (0,5) is open (7). A's region 1 at (31,7) touches B's
// (0,6) only across a corner whose two side cells are blocked: no link.
TEST(PathGraphLeaves, SidesLinkAtFiveAndSevenUnderTheDiagonalRule) {
  struct Case {
    const char* name;
    int east_state;
    std::map<Leaf, LinkSet> expected;
  } const cases[] = {
      {"both full",
       AREA_FULL,
       {{{0, 0, 0}, {{{1, 0, 1}, 5}, {{1, 0, 0}, 7}}},
        {{0, 0, 1}, {}},
        {{1, 0, 0}, {{{0, 0, 0}, 7}, {{1, 0, 1}, 5}}},
        {{1, 0, 1}, {{{0, 0, 0}, 5}, {{1, 0, 0}, 5}}}}},
      {"east neighbour only active", AREA_ACTIVE, {{{0, 0, 0}, {}}, {{0, 0, 1}, {}}}},
      {"east neighbour only loaded", AREA_LOADED, {{{0, 0, 0}, {}}, {{0, 0, 1}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldManager w;
    Labelled(PutArea(w, {0, 0}, AREA_FULL), 2, {{31, 5, 0}, {31, 7, 1}});
    Area& east = PutArea(w, {1, 0}, AREA_FULL);
    Labelled(east, 2, {{0, 6, 0}, {0, 5, 1}}, {{0, 1, 5}});
    w.buildPathGraph();
    if (c.east_state != AREA_FULL) {  // it left state 3 since: its last leaves are stale
      east.state = c.east_state;
      w.areas_full.remove(1);
      (c.east_state == AREA_ACTIVE ? w.areas_active : w.areas_loaded).add(&east);
      w.buildPathGraph();
    }
    std::map<Leaf, LinkSet> got;
    for (int i = 0; i < w.path_nodes.elms(); i++)
      if (w.path_nodes[i].leaf) got[LeafOf(w, i)] = LinksOf(w, i);
    EXPECT_EQ(got, c.expected);
    for (int i = 0; i < w.path_nodes.elms(); i++) {
      if (!w.path_nodes[i].leaf) continue;
      EXPECT_EQ(w.path_nodes[i].index, i);
    }
  }
}

// Leaves come from the full list's end; each region's links are listed last
// added first, the regions of an area from its last label.
TEST(PathGraphLeaves, NodesAndLinksFollowTheBuildOrder) {
  WorldManager w;
  Area& a = PutArea(w, {0, 0}, AREA_FULL);
  Area& b = PutArea(w, {1, 0}, AREA_FULL);
  Labelled(a, 2, {{31, 5, 0}, {31, 7, 1}});
  Labelled(b, 2, {{0, 6, 0}, {0, 5, 1}}, {{0, 1, 5}});
  w.buildPathGraph();
  EXPECT_EQ(b.data->path_base, 0);
  EXPECT_EQ(a.data->path_base, 2);
  ASSERT_EQ(w.path_nodes.elms(), 5);  // four leaves and one cluster
  using Links = std::vector<std::pair<int, int>>;
  EXPECT_EQ(RawLinks(w, 1), (Links{{0, 5}, {2, 5}}));
  EXPECT_EQ(RawLinks(w, 0), (Links{{1, 5}, {2, 7}}));
  EXPECT_EQ(RawLinks(w, 2), (Links{{0, 7}, {1, 5}}));
  EXPECT_EQ(w.path_nodes[1].first_link, 0);
  EXPECT_EQ(w.path_nodes[0].first_link, 2);
  EXPECT_EQ(w.path_nodes[2].first_link, 4);
  // Region 1 of A links nowhere: a leaf without a parent.
  EXPECT_EQ(w.path_nodes[3].link_count, 0);
  EXPECT_EQ(w.path_nodes[3].parent, -1);
  EXPECT_EQ(w.path_nodes[3].next, 3);
  const PathNode& c = w.path_nodes[4];
  EXPECT_EQ(c.leaf, 0);
  EXPECT_EQ(c.firstChild(), 0);
  EXPECT_EQ(c.parent, -1);
  EXPECT_EQ(c.link_count, 0);
  EXPECT_EQ(Ring(w, 4), (std::set<int>{0, 1, 2}));
  for (int i : {0, 1, 2}) EXPECT_EQ(w.path_nodes[i].parent, 4);
}

// The corner cell (31,31) and its three neighbours across the corner: the
// south-east cell is reached at 7 only when the east or the south cell beside
// both is open; with both blocked the corner is not linked.
TEST(PathGraphLeaves, CornersNeedAnOpenSideCell) {
  struct Case {
    const char* name;
    bool east_open, south_open;
    LinkSet expected;  // of the centre's region 0
  } const cases[] = {
      {"both sides blocked", false, false, {}},
      {"east side open", true, false, {{{1, 0, 0}, 5}, {{1, 1, 0}, 7}}},
      {"south side open", false, true, {{{0, 1, 0}, 5}, {{1, 1, 0}, 7}}},
      {"both open", true, true, {{{1, 0, 0}, 5}, {{0, 1, 0}, 5}, {{1, 1, 0}, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldManager w;
    Labelled(PutArea(w, {0, 0}, AREA_FULL), 1, {{31, 31, 0}});
    Labelled(PutArea(w, {1, 1}, AREA_FULL), 1, {{0, 0, 0}});
    std::vector<LabelledCell> east, south;
    if (c.east_open) east.push_back({0, 31, 0});
    if (c.south_open) south.push_back({31, 0, 0});
    Labelled(PutArea(w, {1, 0}, AREA_FULL), c.east_open ? 1 : 0, east);
    Labelled(PutArea(w, {0, 1}, AREA_FULL), c.south_open ? 1 : 0, south);
    w.buildPathGraph();
    const int centre = NodeOf(w, {0, 0}, 0);
    ASSERT_GE(centre, 0);
    EXPECT_EQ(LinksOf(w, centre), c.expected);
    // The link is the same seen from the far corner.
    const int far = NodeOf(w, {1, 1}, 0);
    EXPECT_EQ(LinksOf(w, far).count({0, 0, 0}), c.expected.count({1, 1, 0}));
  }
}

// Areas without a path grid, without data, or whose grid claims labels it
// has not: no leaves, no links into them, and path_base -1 where there is
// no grid.
TEST(PathGraphLeaves, AreasWithoutUsablePathDataGiveNoLeaves) {
  WorldManager w;
  Area& centre = PutArea(w, {0, 0}, AREA_FULL);
  Labelled(centre, 1, {{31, 10, 0}, {10, 31, 0}, {0, 10, 0}});
  Area& east = PutArea(w, {1, 0}, AREA_FULL);
  delete east.data->area_path;
  east.data->area_path = nullptr;
  Area& south = PutArea(w, {0, 1}, AREA_FULL);
  delete south.data;
  south.data = nullptr;
  // West: its cell carries label 3 of a record that has 1; its links name
  // labels past its count.
  Labelled(PutArea(w, {-1, 0}, AREA_FULL), 1, {{31, 10, 3}}, {{0, 3, 5}, {2, 4, 5}});
  w.buildPathGraph();
  EXPECT_EQ(east.data->path_base, -1);
  EXPECT_EQ(w.path_nodes.elms(), 2) << "a leaf for the centre and one for the west";
  for (int i = 0; i < w.path_nodes.elms(); i++) EXPECT_EQ(w.path_nodes[i].link_count, 0);
}

// A path resolution far past any grid: the borders lie in blocked space, so
// only the areas' own links remain (and the build does not walk a border of
// a billion cells).
TEST(PathGraphLeaves, AResolutionPastTheGridsLeavesOnlyOwnLinks) {
  WorldManager w;
  w.path_resolution = 1 << 30;
  Labelled(PutArea(w, {0, 0}, AREA_FULL), 2, {{31, 5, 0}, {30, 5, 1}}, {{0, 1, 5}});
  Labelled(PutArea(w, {1, 0}, AREA_FULL), 1, {{0, 5, 0}});
  w.buildPathGraph();
  EXPECT_EQ(LinksOf(w, NodeOf(w, {0, 0}, 0)), (LinkSet{{{0, 0, 1}, 5}}));
  EXPECT_EQ(LinksOf(w, NodeOf(w, {1, 0}, 0)), LinkSet{});
}

// --- The link rule over a block of areas ---

// A 3 x 3 block of noise grids labelled by the build, the east column only
// active: every leaf's links must be exactly its area's own links (both
// ways) and the 8-neighbours across area borders in full areas, a corner
// counting when one of the two cells beside both ends is open, at the lowest
// cost.
TEST(PathGraphLeaves, NoiseBlockLinksAreExactlyTheCrossBorderNeighbours) {
  WorldManager w;
  std::map<std::pair<int, int>, Area*> areas;
  for (int ay = -1; ay <= 1; ay++) {
    for (int ax = -1; ax <= 1; ax++) {
      Area& a = PutArea(w, {ax, ay}, ax == 1 ? AREA_ACTIVE : AREA_FULL);
      const uint32_t seed = uint32_t((ay + 1) * 3 + ax + 1);
      Dirty(a, [seed](int x, int y) { return Noise(x, y, seed); });
      areas[{ax, ay}] = &a;
    }
  }
  // The centre is a checkerboard: cells touch only at corners whose side cells
  // are blocked, 512 regions of which the first 255 are kept.
  Dirty(*areas[{0, 0}], [](int x, int y) { return (x + y) % 2 == 0; });
  w.buildPathGraph();

  auto label = [&](int gx, int gy) -> int {  // -1 blocked or not full
    const int ax = gx >= 0 ? gx / N : -1 - (-gx - 1) / N, ay = gy >= 0 ? gy / N : -1 - (-gy - 1) / N;
    auto it = areas.find({ax, ay});
    if (it == areas.end() || it->second->state != AREA_FULL) return -1;
    const AreaPath& p = *it->second->data->area_path;
    const uint8_t l = p.grid.data[(gy - ay * N) * p.grid.pitch + (gx - ax * N)];
    return l < p.count ? l : -1;
  };
  std::map<Leaf, LinkSet> expected;
  for (auto& [xy, a] : areas) {
    if (a->state != AREA_FULL) continue;
    const AreaPath& p = *a->data->area_path;
    EXPECT_EQ(p.dirty, 0);
    for (int r = 0; r < p.count; r++) expected[{xy.first, xy.second, r}];
    auto add = [&](Leaf from, Leaf to, int cost) {
      auto [it, fresh] = expected[from].emplace(to, cost);
      if (!fresh) it->second = std::min(it->second, cost);
    };
    for (const AreaPathLink& l : p.links) {
      add({xy.first, xy.second, l.lo}, {xy.first, xy.second, l.hi}, l.cost);
      add({xy.first, xy.second, l.hi}, {xy.first, xy.second, l.lo}, l.cost);
    }
    for (int y = 0; y < N; y++) {
      for (int x = 0; x < N; x++) {
        const int gx = xy.first * N + x, gy = xy.second * N + y, from = label(gx, gy);
        if (from < 0) continue;
        for (int dy = -1; dy <= 1; dy++) {
          for (int dx = -1; dx <= 1; dx++) {
            const int tx = x + dx, ty = y + dy;
            if (tx >= 0 && ty >= 0 && tx < N && ty < N) continue;  // same area
            const int to = label(gx + dx, gy + dy);
            if (to < 0) continue;
            const bool diagonal = dx != 0 && dy != 0;
            if (diagonal && label(gx + dx, gy) < 0 && label(gx, gy + dy) < 0) continue;
            const int txy[2] = {(gx + dx) >= 0 ? (gx + dx) / N : -1, (gy + dy) >= 0 ? (gy + dy) / N : -1};
            add({xy.first, xy.second, from}, {txy[0], txy[1], to}, diagonal ? 7 : 5);
          }
        }
      }
    }
  }
  EXPECT_EQ((areas[{0, 0}]->data->area_path->count), 255);
  std::map<Leaf, LinkSet> got;
  int leaves = 0;
  for (int i = 0; i < w.path_nodes.elms(); i++) {
    if (!w.path_nodes[i].leaf) continue;
    leaves++;
    got[LeafOf(w, i)] = LinksOf(w, i);
  }
  EXPECT_EQ(leaves, int(expected.size()));
  EXPECT_EQ(got, expected);
  int costs[8] = {};
  for (auto& [leaf, links] : got)
    for (auto& [to, cost] : links) costs[cost]++;
  EXPECT_GT(costs[5], 0);
  EXPECT_GT(costs[7], 0);
}

// --- Cluster levels ---

// Seven regions of one area joined by its own links (costs 5 unless given):
//   0-1, 0-2, 3-4, 2-5 (9), 4-5, 1-6, 4-6 (6)
// Worked out from the rules: node 0 takes 1 and 2 into cluster 7, node 3
// takes 4 into cluster 8; 5 and 6 find every target taken and are remembered.
// 5 joins the shorter ring (8: 3, 4) after 4; 6 finds both rings at three
// and takes the first found from its last link, 1, joining 7 after 1.
// Clusters 7 and 8 link each other at 6 (the lowest of 9 and 6), then form
// cluster 9, which links nowhere: the build ends.
TEST(PathGraphClusters, LevelsFollowTheRingAndRememberedRules) {
  WorldManager w;
  Labelled(PutArea(w, {0, 0}, AREA_FULL), 7, {},
           {{0, 1, 5}, {0, 2, 5}, {3, 4, 5}, {2, 5, 9}, {4, 5, 5}, {1, 6, 5}, {4, 6, 6}});
  w.buildPathGraph();
  ASSERT_EQ(w.path_nodes.elms(), 10);
  const auto& n = w.path_nodes;
  for (int i = 0; i < 7; i++) EXPECT_EQ(n[i].leaf, 1);
  for (int i = 7; i < 10; i++) EXPECT_EQ(n[i].leaf, 0);
  for (int i : {0, 1, 2, 6}) EXPECT_EQ(n[i].parent, 7) << i;
  for (int i : {3, 4, 5}) EXPECT_EQ(n[i].parent, 8) << i;
  EXPECT_EQ(n[7].firstChild(), 0);
  EXPECT_EQ(n[8].firstChild(), 3);
  EXPECT_EQ(Ring(w, 7), (std::set<int>{0, 1, 2, 6}));
  EXPECT_EQ(Ring(w, 8), (std::set<int>{3, 4, 5}));
  EXPECT_EQ(n[4].next, 5) << "a remembered node goes in right after its target";
  EXPECT_EQ(n[1].next, 6);
  using Links = std::vector<std::pair<int, int>>;
  EXPECT_EQ(RawLinks(w, 7), (Links{{8, 6}}));
  EXPECT_EQ(RawLinks(w, 8), (Links{{7, 6}}));
  EXPECT_EQ(n[7].parent, 9);
  EXPECT_EQ(n[8].parent, 9);
  EXPECT_EQ(n[9].firstChild(), 7);
  EXPECT_EQ(n[9].parent, -1);
  EXPECT_EQ(n[9].link_count, 0);
  EXPECT_EQ(Ring(w, 9), (std::set<int>{7, 8}));
}

// A chain of six regions: three pairs, then a cluster of two with the third
// remembered, then nothing more. Nodes past the links never get a parent.
TEST(PathGraphClusters, AChainFoldsLevelByLevel) {
  WorldManager w;
  Labelled(PutArea(w, {0, 0}, AREA_FULL), 7, {}, {{0, 1, 5}, {1, 2, 5}, {2, 3, 9}, {3, 4, 5}, {4, 5, 5}});
  w.buildPathGraph();
  ASSERT_EQ(w.path_nodes.elms(), 11);
  const auto& n = w.path_nodes;
  EXPECT_EQ(n[6].parent, -1) << "region 6 links nowhere";
  EXPECT_EQ(Ring(w, 7), (std::set<int>{0, 1}));
  EXPECT_EQ(Ring(w, 8), (std::set<int>{2, 3}));
  EXPECT_EQ(Ring(w, 9), (std::set<int>{4, 5}));
  using Links = std::vector<std::pair<int, int>>;
  EXPECT_EQ(RawLinks(w, 7), (Links{{8, 5}}));
  EXPECT_EQ(RawLinks(w, 8), (Links{{7, 5}, {9, 5}}));
  EXPECT_EQ(RawLinks(w, 9), (Links{{8, 5}}));
  EXPECT_EQ(Ring(w, 10), (std::set<int>{7, 8, 9}));
  EXPECT_EQ(n[8].next, 9) << "9 was remembered and joined after 8";
  EXPECT_EQ(n[10].link_count, 0);
}

// --- Bounds ---

// The centre's region 0 links to its 254 other regions and, along its east
// column, to 32 single-cell regions of the east area: 286 targets for a table
// of 256 and a node of 255. The rest is dropped and logged once; every link
// kept leads to a node.
TEST(PathGraphBounds, ARegionWithTooManyNeighboursKeepsItsTables) {
  ovtest::LogCapture log;
  WorldManager w;
  std::vector<LabelledCell> column, east;
  std::vector<AreaPathLink> links;
  for (int k = 0; k < N; k++) column.push_back({31, k, 0});
  for (int k = 0; k < N; k++) east.push_back({0, k, uint8_t(k)});
  for (int r = 1; r < 255; r++) links.push_back({0, uint8_t(r), 5});
  Labelled(PutArea(w, {0, 0}, AREA_FULL), 255, column, links);
  Labelled(PutArea(w, {1, 0}, AREA_FULL), 32, east);
  w.buildPathGraph();
  const int region0 = NodeOf(w, {0, 0}, 0);
  ASSERT_GE(region0, 0);
  EXPECT_EQ(w.path_nodes[region0].link_count, 255);
  for (int i = 0; i < w.path_nodes.elms(); i++) {
    const PathNode& node = w.path_nodes[i];
    ASSERT_LE(int64_t(node.first_link) + node.link_count, w.path_links.elms());
    for (int l = node.first_link; l < node.first_link + node.link_count; l++) {
      ASSERT_GE(w.path_links[l].target, 0);
      ASSERT_LT(w.path_links[l].target, w.path_nodes.elms());
      ASSERT_NE(w.path_links[l].target, i);
    }
  }
  for (int k = 0; k < N; k++) EXPECT_EQ(LinksOf(w, NodeOf(w, {1, 0}, k)).count({0, 0, 0}), 1u) << k;
  // The other regions' tables are untouched by region 0's overflow.
  for (int r = 1; r < 255; r++) EXPECT_EQ(LinksOf(w, NodeOf(w, {0, 0}, r)), (LinkSet{{{0, 0, 0}, 5}})) << r;
  const std::string text = log.text();
  const std::string line = "[World] path graph: links past 256 for a region or 255 for a node were not added";
  EXPECT_NE(text.find(line), std::string::npos);
  EXPECT_EQ(text.find(line), text.rfind(line)) << "once per build";
}

// Records as a damaged or foreign file may leave them (labels past the count,
// links naming any byte, any cost, grids of other sizes or types, areas in
// every state) and grids for computeRegions: whatever the build makes must
// hold together. Every link leads to another node, every cluster's ring
// closes over members that name it, and only clusters are parents.
TEST(PathGraphBounds, RandomRecordsKeepTheGraphSound) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  for (int world = 0; world < 60; world++) {
    SCOPED_TRACE(world);
    WorldManager w;
    for (int ay = 0; ay < 3; ay++) {
      for (int ax = 0; ax < 3; ax++) {
        const int state = 1 + int(next() % 3);
        Area& a = PutArea(w, {ax, ay}, state);
        AreaPath& p = *a.data->area_path;
        const uint32_t kind = next() % 8;
        if (kind == 0) {
          delete a.data->area_path;
          a.data->area_path = nullptr;
          continue;
        }
        if (kind == 1) {
          Dirty(a, [&next](int, int) { return next() % 4 != 0; });
          continue;
        }
        const int side = kind == 2 ? 1 + int(next() % 64) : N;
        ASSERT_TRUE(p.grid.createSoft(side, side, 1, kind == 3 ? IMAGE_I16 : IMAGE_I8));
        for (int y = 0; y < side; y++)
          for (int x = 0; x < int(p.grid.pitch); x++) p.grid.data[y * p.grid.pitch + x] = uint8_t(next() % 40);
        p.count = uint8_t(next() % 256);
        p.dirty = 0;
        const int links = int(next() % 300);
        for (int i = 0; i < links; i++)
          p.links.add(AreaPathLink{uint8_t(next() % 48), uint8_t(next() % 48), uint8_t(next())});
      }
    }
    w.buildPathGraph();
    const int nodes = w.path_nodes.elms();
    for (int i = 0; i < nodes; i++) {
      const PathNode& n = w.path_nodes[i];
      ASSERT_GE(n.first_link, 0);
      ASSERT_LE(int64_t(n.first_link) + n.link_count, w.path_links.elms());
      for (int l = n.first_link; l < n.first_link + n.link_count; l++) {
        ASSERT_GE(w.path_links[l].target, 0);
        ASSERT_LT(w.path_links[l].target, nodes);
        ASSERT_NE(w.path_links[l].target, i);
      }
      if (n.parent != -1) {
        ASSERT_GT(n.parent, i);
        ASSERT_LT(n.parent, nodes);
        ASSERT_EQ(w.path_nodes[n.parent].leaf, 0);
      }
      if (n.leaf) continue;
      const std::set<int> ring = Ring(w, i);
      ASSERT_GE(ring.size(), 2u) << "a cluster has at least its first node and one target";
      for (int m : ring) ASSERT_EQ(w.path_nodes[m].parent, i);
    }
  }
}

// A second build over the same areas reuses the tables and the lists.
TEST(PathGraphBounds, ARebuildAllocatesNothing) {
  WorldManager w;
  for (int ay = 0; ay < 3; ay++)
    for (int ax = 0; ax < 3; ax++)
      Dirty(PutArea(w, {ax, ay}, AREA_FULL), [ax, ay](int x, int y) { return Noise(x, y, uint32_t(ax * 7 + ay)); });
  w.buildPathGraph();
  const int nodes = w.path_nodes.elms(), links = w.path_links.elms();
  ASSERT_GT(links, 0);
  const uint64_t before = MemAllocations();
  w.buildPathGraph();
  EXPECT_EQ(MemAllocations() - before, 0u);
  EXPECT_EQ(w.path_nodes.elms(), nodes);
  EXPECT_EQ(w.path_links.elms(), links);
}

}  // namespace
