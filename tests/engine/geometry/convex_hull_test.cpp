#include "engine/geometry/convex_hull.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/memory/memc.h"

namespace OV {
namespace {

std::vector<Vec2> Hull(const std::vector<Vec>& points) {
  Memc<Vec2> out;
  ConvexHullXZ(out, points.data(), int(points.size()));
  std::vector<Vec2> v;
  for (int i = 0; i < out.elms(); i++) v.push_back(out[i]);
  return v;
}

// --- The peer: qconvex's extreme points, in its counter-clockwise order ---
std::vector<Vec2> Qconvex(const std::vector<Vec>& points) {
  char name[] = "/tmp/ov_hull_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  FILE* in = fdopen(fd, "w");
  std::fprintf(in, "2\n%zu\n", points.size());
  for (const Vec& p : points) std::fprintf(in, "%.9g %.9g\n", p.x, p.z);
  std::fclose(in);
  const std::string command = std::string(OV_QCONVEX) + " Fx < " + name + " 2>/dev/null";
  std::vector<Vec2> out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    int count = 0;
    if (std::fscanf(pipe, "%d", &count) == 1)
      for (int i = 0, index; i < count && std::fscanf(pipe, "%d", &index) == 1; i++)
        out.push_back({points[size_t(index)].x, points[size_t(index)].z});
    pclose(pipe);
  }
  unlink(name);
  return out;
}

std::set<std::pair<float, float>> AsSet(const std::vector<Vec2>& v) {
  std::set<std::pair<float, float>> s;
  for (const Vec2& p : v) s.insert({p.x, p.y});
  return s;
}

// Twice the signed area: negative for a clockwise outline (x right, z up).
double SignedArea2(const std::vector<Vec2>& v) {
  double a = 0;
  for (size_t i = 0; i < v.size(); i++) {
    const Vec2 &p = v[i], &q = v[(i + 1) % v.size()];
    a += double(p.x) * q.y - double(q.x) * p.y;
  }
  return a;
}

bool OnOutline(const Vec2& p, const std::vector<Vec2>& outline, double tolerance = 1e-6) {
  for (size_t i = 0; i < outline.size(); i++) {
    const Vec2 &a = outline[i], &b = outline[(i + 1) % outline.size()];
    const double ex = double(b.x) - a.x, ez = double(b.y) - a.y, wx = double(p.x) - a.x, wz = double(p.y) - a.y;
    const double len2 = ex * ex + ez * ez;
    const double t = len2 > 0 ? std::clamp((wx * ex + wz * ez) / len2, 0.0, 1.0) : 0.0;
    if (std::hypot(wx - ex * t, wz - ez * t) <= tolerance) return true;
  }
  return false;
}

void ExpectStartsAtThePivotAndRunsClockwise(const std::vector<Vec2>& hull, const std::vector<Vec>& points) {
  ASSERT_FALSE(hull.empty());
  for (const Vec& p : points) {
    EXPECT_TRUE(hull[0].x < p.x || (hull[0].x == p.x && hull[0].y <= p.z));
  }
  if (hull.size() >= 3) {
    EXPECT_LT(SignedArea2(hull), 0);
  }
}

// --- Cases ---
TEST(ConvexHullXZ, SmallCases) {
  struct Case {
    std::vector<Vec> points;
    std::vector<Vec2> hull;
  };
  const Case cases[] = {
      {{{0, 9, 0}, {1, 9, 0}, {1, 9, 1}, {0, 9, 1}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
      {{{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 2}}, {{0, 0}, {0, 1}, {2, 2}}},  // (1,1) on the edge back
      {{{3, 0, 1}, {1, 0, 5}}, {{1, 5}, {3, 1}}},                                 // both, pivot first
      {{{4, 7, 2}}, {{4, 2}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Vec2> h = Hull(c.points);
    ASSERT_EQ(h.size(), c.hull.size()) << c.points.size();
    for (size_t i = 0; i < h.size(); i++) EXPECT_EQ(h[i], c.hull[i]) << i;
  }
}

TEST(ConvexHullXZ, DuplicatesOfThePivotAppearOnce) {
  // Three points share the pivot's x and z: the collinear rule drops the copies.
  const std::vector<Vec> points = {{0, 1, 0}, {2, 0, 0}, {0, 2, 0}, {2, 0, 2}, {0, 3, 0}};
  const std::vector<Vec2> h = Hull(points);
  EXPECT_EQ(h, (std::vector<Vec2>{{0, 0}, {2, 2}, {2, 0}}));
}

// Random sets in general position: the same vertices as qconvex's, from the
// pivot clockwise. Sizes on both sides of the 4,096 records kept on the stack.
TEST(ConvexHullXZ, MatchesQconvexOnRandomSets) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> coord(-1000, 1000);
  for (int n : {3, 10, 100, 4096, 4097, 20000}) {
    for (int round = 0; round < 2; round++) {
      std::vector<Vec> points(static_cast<size_t>(n));
      for (Vec& p : points) p = {coord(rng), coord(rng), coord(rng)};
      const std::vector<Vec2> peer = Qconvex(points);
      ASSERT_GE(peer.size(), 3u) << "qconvex gave no hull";
      const std::vector<Vec2> hull = Hull(points);
      EXPECT_EQ(AsSet(hull), AsSet(peer)) << "n " << n << " round " << round;
      EXPECT_EQ(hull.size(), AsSet(hull).size());
      ExpectStartsAtThePivotAndRunsClockwise(hull, points);
    }
  }
}

// Every point of a parabola is a hull vertex: past 4,096 of them the records
// move from the stack to the heap.
TEST(ConvexHullXZ, AllPointsOnTheHull) {
  std::vector<Vec> points;
  for (int i = -2000; i <= 2500; i++) points.push_back({float(i), 1, float(i) * float(i)});
  std::shuffle(points.begin(), points.end(), std::mt19937(8));
  const std::vector<Vec2> hull = Hull(points);
  EXPECT_EQ(hull.size(), points.size());
  EXPECT_EQ(AsSet(hull), AsSet(Qconvex(points)));
  ExpectStartsAtThePivotAndRunsClockwise(hull, points);
}

// Normal samples seen from the pivot along nearly one ray: their slopes differ
// by less than a float step, and a swapped pair used to fold the hull back on
// itself.
TEST(ConvexHullXZ, NearlyEqualSlopesStayConvex) {
  std::mt19937 rng(4);
  std::normal_distribution<float> g(0, 100);
  std::vector<Vec> points(1000000);
  for (Vec& v : points) v = {g(rng), g(rng), g(rng)};
  const std::vector<Vec2> hull = Hull(points);
  EXPECT_EQ(AsSet(hull), AsSet(Qconvex(points)));
  ExpectStartsAtThePivotAndRunsClockwise(hull, points);
  for (size_t i = 0; i < hull.size(); i++) {
    const Vec2 &a = hull[i], &b = hull[(i + 1) % hull.size()], &c = hull[(i + 2) % hull.size()];
    EXPECT_LT((double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x), 0) << i;
  }
}

// Grid points with duplicates and long collinear runs: every kept point lies
// on qconvex's hull, and every qconvex vertex is kept.
TEST(ConvexHullXZ, DuplicatesAndCollinearRunsAgreeWithQconvex) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20; round++) {
    std::vector<Vec> points;
    const int side = 3 + round % 7;
    for (int i = 0; i < 200; i++) points.push_back({float(rng() % side), 0, float(rng() % side)});
    for (int i = 0; i <= side; i++) points.push_back({float(i), 0, 0});  // a full collinear edge
    const std::vector<Vec2> peer = Qconvex(points);
    ASSERT_GE(peer.size(), 3u);
    const std::vector<Vec2> hull = Hull(points);
    for (const Vec2& p : hull) EXPECT_TRUE(OnOutline(p, peer)) << p.x << "," << p.y;
    const auto kept = AsSet(hull);
    for (const Vec2& v : peer) EXPECT_TRUE(kept.count({v.x, v.y})) << v.x << "," << v.y;
    ExpectStartsAtThePivotAndRunsClockwise(hull, points);
  }
}

TEST(ConvexHullXZ, NonFiniteInputEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<Vec>> sets = {
      {{nan, 0, 0}, {1, 0, 1}, {2, 0, 0}, {1, 0, -1}},
      {{0, 0, 0}, {inf, 0, 1}, {2, 0, nan}, {-inf, 0, -inf}, {3, 0, 3}},
      {{nan, 0, nan}, {nan, 0, nan}, {nan, 0, nan}},
      {{1, 0, 1}, {1, 0, 1}, {1, 0, 1}},
  };
  for (const auto& s : sets) {
    const std::vector<Vec2> h = Hull(s);
    EXPECT_LE(h.size(), s.size());
  }
}

TEST(ConvexHullXZDeathTest, FixedArrayOutputEndsWithTheContainersMessage) {
  const Vec points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  Vec2 fixed[4];
  EXPECT_EXIT(ConvexHullXZ(MemPtr<Vec2>(fixed, 0), points, 3), ::testing::ExitedWithCode(255),
              "'MemPtr.New' does not support PTR mode");
  EXPECT_EXIT(ConvexHullXZ(MemPtr<Vec2>(fixed, 4), points, 3), ::testing::ExitedWithCode(255),
              "'MemPtr.clear' does not support PTR mode");
}

}  // namespace
}  // namespace OV
