// The path grid's "AreaPath" bodies (both formats, refused ones) and its regions: every pattern is checked against rules worked out
// here (open cells labelled, regions connected, links exactly the adjacent
// pairs at their lowest cost, open spaces still joined through the links),
// beside exact results for rows, corners and the label limit.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_type.h"
#include "engine/world/area_path.h"
#include "tests/support/log_capture.h"

namespace {

using namespace OV;
using OpenAt = std::function<bool(int x, int y)>;

struct Grid {
  int w, h;
  OpenAt open;
};

void Fill(AreaPath& p, const Grid& g) {
  ASSERT_TRUE(p.grid.createSoft(g.w, g.h, 1, IMAGE_I8));
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++) p.grid.data[y * p.grid.pitch + x] = g.open(x, y) ? 0 : 255;
  p.dirty = 1;
}

uint8_t Label(const AreaPath& p, int x, int y) { return p.grid.data[y * p.grid.pitch + x]; }

// The moves between cells: the four sides at 5, the corners at 7 when one of
// the two cells beside both ends is open.
template <typename Visit>
void ForEachMove(const Grid& g, int x, int y, Visit visit) {
  for (int dy = -1; dy <= 1; dy++) {
    for (int dx = -1; dx <= 1; dx++) {
      const int nx = x + dx, ny = y + dy;
      if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= g.w || ny >= g.h || !g.open(nx, ny)) continue;
      if (dx != 0 && dy != 0 && !g.open(x + dx, y) && !g.open(x, y + dy)) continue;
      visit(nx, ny, dx != 0 && dy != 0 ? 7 : 5);
    }
  }
}

// Groups of cells reachable from each other through the moves, restricted to
// cells for which `same` holds with the start.
int CountGroups(const Grid& g, const std::function<bool(int, int, int, int)>& same) {
  std::vector<char> seen(size_t(g.w * g.h), 0);
  int groups = 0;
  for (int sy = 0; sy < g.h; sy++) {
    for (int sx = 0; sx < g.w; sx++) {
      if (!g.open(sx, sy) || seen[sy * g.w + sx]) continue;
      groups++;
      std::vector<std::pair<int, int>> todo{{sx, sy}};
      seen[sy * g.w + sx] = 1;
      while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        ForEachMove(g, x, y, [&](int nx, int ny, int) {
          if (seen[ny * g.w + nx] || !same(sx, sy, nx, ny)) return;
          seen[ny * g.w + nx] = 1;
          todo.push_back({nx, ny});
        });
      }
    }
  }
  return groups;
}

int LinkComponents(const AreaPath& p) {
  std::vector<int> up(p.count);
  for (int i = 0; i < p.count; i++) up[i] = i;
  std::function<int(int)> root = [&](int i) { return up[i] == i ? i : up[i] = root(up[i]); };
  for (const AreaPathLink& l : p.links) up[root(l.lo)] = root(l.hi);
  std::set<int> roots;
  for (int i = 0; i < p.count; i++) roots.insert(root(i));
  return int(roots.size());
}

void ExpectSoundRegions(const AreaPath& p, const Grid& g) {
  EXPECT_EQ(p.dirty, 0);
  std::set<int> used;
  for (int y = 0; y < g.h; y++) {
    for (int x = 0; x < g.w; x++) {
      const uint8_t l = Label(p, x, y);
      if (!g.open(x, y)) {
        ASSERT_EQ(l, 255) << x << "," << y;
        continue;
      }
      ASSERT_LT(l, p.count) << x << "," << y;
      used.insert(l);
    }
  }
  EXPECT_EQ(int(used.size()), p.count) << "every label names cells";
  // A region is one connected piece.
  EXPECT_EQ(CountGroups(g, [&](int ax, int ay, int bx, int by) { return Label(p, ax, ay) == Label(p, bx, by); }),
            p.count);
  // The links are the adjacent pairs, each once, at its lowest cost.
  std::map<std::pair<int, int>, int> expected;
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++)
      if (g.open(x, y))
        ForEachMove(g, x, y, [&](int nx, int ny, int cost) {
          const int a = Label(p, x, y), b = Label(p, nx, ny);
          if (a == b) return;
          auto key = std::make_pair(std::min(a, b), std::max(a, b));
          auto [it, fresh] = expected.emplace(key, cost);
          if (!fresh) it->second = std::min(it->second, cost);
        });
  std::map<std::pair<int, int>, int> got;
  for (const AreaPathLink& l : p.links) {
    EXPECT_LT(l.lo, l.hi);
    EXPECT_TRUE(got.emplace(std::make_pair(int(l.lo), int(l.hi)), int(l.cost)).second) << "a pair listed twice";
  }
  EXPECT_EQ(got, expected);
  // Regions joined by links cover exactly the connected open spaces.
  EXPECT_EQ(LinkComponents(p), CountGroups(g, [](int, int, int, int) { return true; }));
}

bool Noise(int x, int y, int seed, int blocked_in_8) {
  uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return int(v & 7) >= blocked_in_8;
}

struct PatternCase {
  const char* name;
  Grid grid;
  int open_spaces;  // connected open spaces, worked out from the pattern
};

TEST(AreaPathRegions, PatternsGiveConnectedRegionsAndExactLinks) {
  const PatternCase cases[] = {
      {"all open 32", {32, 32, [](int, int) { return true; }}, 1},
      {"wall splits", {32, 32, [](int x, int) { return x != 16; }}, 2},
      {"wall with a gap", {32, 32, [](int x, int y) { return x != 16 || y == 20; }}, 1},
      {"a cross of walls, four rooms", {32, 32, [](int x, int y) { return x != 10 && y != 21; }}, 4},
      // Two blocks meeting at one corner, both cells beside it blocked.
      {"corner only", {32, 32, [](int x, int y) { return (x < 8 && y < 8) || (x >= 8 && x < 16 && y >= 8 && y < 16); }}, 2},
      {"corner with one side open",
       {32, 32, [](int x, int y) { return (x < 8 && y < 8) || (x >= 8 && x < 16 && y >= 8 && y < 16) || (x == 8 && y == 7); }},
       1},
      {"anti-diagonal corner only", {32, 32, [](int x, int y) { return (x >= 8 && y < 8) || (x < 8 && y >= 8); }}, 2},
      {"all blocked", {32, 32, [](int, int) { return false; }}, 0},
      {"noise 32, light", {32, 32, [](int x, int y) { return Noise(x, y, 1, 2); }}, -1},
      {"noise 32, heavy", {32, 32, [](int x, int y) { return Noise(x, y, 2, 4); }}, -1},
      {"noise 64 (three passes)", {64, 64, [](int x, int y) { return Noise(x, y, 3, 1); }}, -1},
      {"all open 64", {64, 64, [](int, int) { return true; }}, 1},
      {"odd 47 x 13", {47, 13, [](int x, int y) { return Noise(x, y, 4, 2); }}, -1},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    AreaPath p;
    Fill(p, c.grid);
    ASSERT_TRUE(p.computeRegions());
    ASSERT_LT(p.count, 255) << "the pattern must stay below the label limit";
    ExpectSoundRegions(p, c.grid);
    if (c.open_spaces >= 0) {
      EXPECT_EQ(LinkComponents(p), c.open_spaces);
    }
  }
}

TEST(AreaPathRegions, AllOpenGridIsSeveralRegionsJoinedAtBothCosts) {
  AreaPath p;
  Fill(p, {32, 32, [](int, int) { return true; }});
  ASSERT_TRUE(p.computeRegions());
  EXPECT_GT(p.count, 1) << "two passes cannot merge a 32 x 32 space into one region";
  std::set<int> costs;
  for (const AreaPathLink& l : p.links) costs.insert(l.cost);
  EXPECT_EQ(costs, (std::set<int>{5, 7}));
  // The last cell is the first scanned back, so it carries label 0.
  EXPECT_EQ(Label(p, 31, 31), 0);
}

// A row joins pairs in the first pass and doubles per pass: 2 passes up to a
// side of 47, 3 above. Labels count from the right end; neighbours link at 5.
TEST(AreaPathRegions, RowsGrowByPassesFromTheRightEnd) {
  struct {
    int length, regions;
  } const cases[] = {{1, 1}, {2, 1}, {4, 1}, {5, 2}, {9, 3}, {32, 8}, {47, 12}, {48, 6}, {64, 8}};
  for (const auto& c : cases) {
    for (bool column : {false, true}) {
      SCOPED_TRACE(std::to_string(c.length) + (column ? " column" : " row"));
      AreaPath p;
      Fill(p, {column ? 1 : c.length, column ? c.length : 1, [](int, int) { return true; }});
      ASSERT_TRUE(p.computeRegions());
      ASSERT_EQ(p.count, c.regions);
      const int group = c.length > 47 ? 8 : 4;
      for (int i = 0; i < c.length; i++) {
        const int expect = (c.length - 1) / group - i / group;
        ASSERT_EQ(column ? Label(p, 0, i) : Label(p, i, 0), expect) << i;
      }
      ASSERT_EQ(p.links.elms(), c.regions - 1);
      for (const AreaPathLink& l : p.links) {
        EXPECT_EQ(l.hi, l.lo + 1);
        EXPECT_EQ(l.cost, 5);
      }
    }
  }
}

// 2 x 2 grids: "X" blocked, "." open, rows top to bottom.
TEST(AreaPathRegions, SmallCornersFollowTheDiagonalRule) {
  struct {
    const char* cells;
    int regions;
    std::vector<AreaPathLink> links;
  } const cases[] = {
      {"....", 1, {}},
      {".XX.", 2, {}},  // touching only at a corner
      {"X..X", 2, {}},  // the other corner
      {"..X.", 1, {}},  // the corner step and the side both join
      {"XXXX", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    const std::string cells = c.cells;
    const Grid g{2, 2, [&](int x, int y) { return cells[y * 2 + x] == '.'; }};
    AreaPath p;
    Fill(p, g);
    ASSERT_TRUE(p.computeRegions());
    EXPECT_EQ(p.count, c.regions);
    EXPECT_EQ(p.links.elms(), int(c.links.size()));
    ExpectSoundRegions(p, g);
  }
}

// 300 single open cells (every other cell of a 40 x 30 grid): labels 0..254
// go to the cells met first from the end; the 45 cells before them stay
// blocked and unlinked, and the limit is logged once.
TEST(AreaPathRegions, RegionsPastTheLabelLimitStayBlocked) {
  ovtest::LogCapture log;
  const Grid g{40, 30, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; }};
  AreaPath p;
  Fill(p, g);
  ASSERT_TRUE(p.computeRegions());
  EXPECT_EQ(p.count, 255);
  EXPECT_EQ(p.links.elms(), 0);
  EXPECT_EQ(Label(p, 38, 28), 0);
  EXPECT_EQ(Label(p, 10, 4), 254);
  EXPECT_EQ(Label(p, 8, 4), 255);
  EXPECT_EQ(Label(p, 0, 0), 255);
  int labelled = 0;
  std::set<int> labels;
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++)
      if (Label(p, x, y) != 255) labelled++, labels.insert(Label(p, x, y));
  EXPECT_EQ(labelled, 255);
  EXPECT_EQ(labels.size(), 255u);
  EXPECT_EQ(log.count("[AreaPath] more than 255 regions"), 1u);

  // Computing again from the result changes nothing and logs nothing.
  log.clear();
  p.dirty = 1;
  ASSERT_TRUE(p.computeRegions());
  EXPECT_EQ(p.count, 255);
  EXPECT_EQ(Label(p, 10, 4), 254);
  EXPECT_FALSE(log.contains("[AreaPath]"));
}

TEST(AreaPathRegions, StaleLinksAndLabelsAreReplaced) {
  AreaPath p;
  Fill(p, {32, 32, [](int x, int) { return x != 16; }});
  for (int i = 0; i < 1024; i++) p.grid.data[(i / 32) * p.grid.pitch + i % 32] = (i % 32 == 16) ? 255 : uint8_t(i % 7);
  p.count = 7;
  p.links.add(AreaPathLink{0, 6, 1});
  ASSERT_TRUE(p.computeRegions());
  ExpectSoundRegions(p, {32, 32, [](int x, int) { return x != 16; }});
  EXPECT_EQ(LinkComponents(p), 2);
}

TEST(AreaPathRegions, UnusableGridsGiveNoRegions) {
  struct {
    const char* name;
    int w, h, type;
  } const cases[] = {
      {"none", 0, 0, IMAGE_NONE},
      {"wider than 64", 65, 32, IMAGE_I8},
      {"taller than 64", 32, 65, IMAGE_I8},
      {"two bytes a cell", 32, 32, IMAGE_I16},
      {"four channels", 32, 32, IMAGE_R8G8B8A8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AreaPath p;
    if (c.type != IMAGE_NONE) {
      ASSERT_TRUE(p.grid.createSoft(c.w, c.h, 1, c.type));
    }
    p.dirty = 1;
    p.count = 3;
    p.links.add(AreaPathLink{0, 1, 5});
    EXPECT_FALSE(p.computeRegions());
    EXPECT_EQ(p.dirty, 0);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.links.elms(), 0);
  }
}


// --- "AreaPath" bodies ---
using Bytes = std::vector<uint8_t>;

Bytes Format0(int links_said, int links_given) {
  Bytes b{0};
  for (int i = 0; i < 1024; i++) b.push_back(uint8_t(i % 251));
  b.push_back(2);
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(links_said) >> (8 * i)));
  for (int i = 0; i < links_given; i++) b.insert(b.end(), {0, 1, 7});
  return b;
}

Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// The record's stored bytes, as save writes them.
bool SaveBody(AreaPath& p, Bytes& b) {  // save may label a dirty record first
  File out;
  out.openWriteMemBlocks(4096);
  if (!p.save(out)) return false;
  b.resize(size_t(out.size()));
  out.pos(0);
  out.get(b.data(), int(b.size()));
  return true;
}

bool LoadBody(AreaPath& p, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return p.load(f);
}

TEST(AreaPathBody, FormatZeroIsRowByRowLabels) {
  AreaPath p;
  ASSERT_TRUE(LoadBody(p, Format0(1, 1)));
  ASSERT_EQ(p.grid.w(), 32);
  ASSERT_EQ(p.grid.h(), 32);
  EXPECT_EQ(p.grid.hwType, IMAGE_I8);
  EXPECT_TRUE(p.grid.soft());
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(Label(p, x, y), (y * 32 + x) % 251) << x << "," << y;
  EXPECT_EQ(p.count, 2);
  ASSERT_EQ(p.links.elms(), 1);
  EXPECT_EQ(p.links[0].cost, 7);
}

TEST(AreaPathBody, FormatOneReadsBackAfterRegions) {
  AreaPath p;
  Fill(p, {32, 32, [](int x, int y) { return x != 16 || y == 3; }});
  ASSERT_TRUE(p.computeRegions());
  Bytes b;
  ASSERT_TRUE(SaveBody(p, b));
  EXPECT_EQ(b[0], 1) << "format 1 written";
  AreaPath back;
  ASSERT_TRUE(LoadBody(back, b));
  EXPECT_EQ(back.count, p.count);
  ASSERT_EQ(back.links.elms(), p.links.elms());
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(Label(back, x, y), Label(p, x, y));
}

TEST(AreaPathBody, ADirtyRecordIsLabelledBeforeItIsWritten) {
  // Only open (0) and blocked cells, no labels yet: the stored form has no
  // dirty flag, so writing it as it stands would read back as no regions.
  AreaPath p, labelled;
  Fill(p, {32, 32, [](int x, int y) { return x != 16 || y == 3; }});
  Fill(labelled, {32, 32, [](int x, int y) { return x != 16 || y == 3; }});
  ASSERT_TRUE(labelled.computeRegions());
  ASSERT_GT(labelled.count, 0);
  Bytes b;
  ASSERT_TRUE(SaveBody(p, b));
  AreaPath back;
  ASSERT_TRUE(LoadBody(back, b));
  EXPECT_EQ(back.dirty, 0);
  EXPECT_EQ(back.count, labelled.count);
  EXPECT_EQ(back.links.elms(), labelled.links.elms());
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(Label(back, x, y), Label(labelled, x, y));
}

TEST(AreaPathBody, RefusedBodiesEmptyTheRecord) {
  struct {
    const char* name;
    Bytes body;
  } const cases[] = {
      {"format 2", {2, 0, 0, 0, 0}},
      {"empty", {}},
      {"short labels", Cut(Format0(0, 0), 600)},
      {"more links than bytes", Format0(5, 1)},
      {"a link count near 2^32", Format0(-1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AreaPath p;
    Fill(p, {32, 32, [](int, int) { return true; }});
    p.count = 4;
    p.links.add(AreaPathLink{0, 1, 5});
    EXPECT_FALSE(LoadBody(p, c.body));
    EXPECT_EQ(p.dirty, 0);
    EXPECT_EQ(p.count, 0);
    EXPECT_FALSE(p.grid.is());
    EXPECT_EQ(p.links.elms(), 0);
  }
}

}  // namespace
