#include <gtest/gtest.h>

#include <CGAL/Cartesian.h>
#include <CGAL/Gmpq.h>
#include <CGAL/Min_sphere_annulus_d_traits_3.h>
#include <CGAL/Min_sphere_d.h>
#include <cmath>
#include <random>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/geometry/shapes.h"

// Counts the heap requests of the whole program, so a test can see that a call
// makes none. ASan brings its own allocator, so the count is off there.
#if !defined(__SANITIZE_ADDRESS__)
#define OV_COUNT_MALLOC 1
extern "C" void* __libc_malloc(size_t size);
static int MallocCalls = 0;
extern "C" void* malloc(size_t size) {
  ++MallocCalls;
  return __libc_malloc(size);
}
#endif

namespace OV {
namespace {

// The peer: CGAL's smallest enclosing sphere in exact rational arithmetic.
double ExactRadius(const std::vector<Vec>& points) {
  using K = CGAL::Cartesian<CGAL::Gmpq>;
  std::vector<K::Point_3> exact;
  for (const Vec& p : points) exact.emplace_back(p.x, p.y, p.z);
  CGAL::Min_sphere_d<CGAL::Min_sphere_annulus_d_traits_3<K>> ms(exact.begin(), exact.end());
  return std::sqrt(CGAL::to_double(ms.squared_radius()));
}

void ExpectHoldsAll(const Ball& b, const std::vector<Vec>& points) {
  // Float rounding of the growth steps: a relative 2^-20 of the radius.
  const double slack = 1e-6 * (b.r + 1);
  for (const Vec& p : points) ASSERT_LE(double(Dist(p, b.pos)), double(b.r) + slack) << p.x << "," << p.y << "," << p.z;
}

// --- Small cases ---
TEST(BallFrom, SmallCases) {
  struct Case {
    std::vector<Vec> points;
    Vec pos;
    float r;
  };
  const Case cases[] = {
      {{{1, 2, 3}}, {1, 2, 3}, 0},
      {{{0, 0, 0}, {4, 0, 0}}, {2, 0, 0}, 2},
      {{{-1, 5, 5}, {0.5f, 5, 5}, {3, 5, 5}, {2, 5, 5}, {-0.25f, 5, 5}}, {1, 5, 5}, 2},  // a segment
      {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, {0, 0, 0}, 1},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    Ball b;
    ASSERT_TRUE(b.from(c.points.data(), int(c.points.size())));
    EXPECT_TRUE(Equal(b.pos, c.pos, 1e-6f)) << b.pos.x << "," << b.pos.y << "," << b.pos.z;
    EXPECT_NEAR(b.r, c.r, 1e-6f);
  }
  Ball none(5, Vec(1, 1, 1));
  EXPECT_FALSE(none.from(nullptr, 0));
  EXPECT_EQ(none.pos, VecZero);
  EXPECT_EQ(none.r, 0);
  const Vec one(1, 1, 1);
  EXPECT_FALSE(none.from(&one, -3));
}

// The circumscribed ball of a triangle beats the grown diameter ball.
TEST(BallFrom, EquilateralTriangleUsesItsCircumcircle) {
  const float h = std::sqrt(3.0f);
  const std::vector<Vec> tri = {{-1, 0, 0}, {1, 0, 0}, {0, h, 0}};
  Ball b;
  b.from(tri.data(), 3);
  EXPECT_NEAR(b.r, 2 / h, 1e-5f);
  EXPECT_NEAR(b.pos.y, 1 / h, 1e-5f);
}

// --- Against CGAL ---
TEST(BallFrom, HoldsEveryPointAndIsNeverBelowTheExactBall) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  std::normal_distribution<float> g(0, 1);
  for (int round = 0; round < 40; round++) {
    const int n = 1 + int(rng() % 600);
    std::vector<Vec> points(static_cast<size_t>(n));
    switch (round % 4) {
      case 0: for (Vec& p : points) p = {u(rng) * 100, u(rng) * 100, u(rng) * 100}; break;
      case 1: for (Vec& p : points) p = {g(rng), g(rng) * 3, g(rng) * 0.1f}; break;  // flattened
      case 2:  // on a sphere: every point is on the boundary
        for (Vec& p : points) {
          p = {g(rng), g(rng), g(rng)};
          p.normalize();
          p = p * 50 + Vec(1000, -200, 3);
        }
        break;
      default: for (Vec& p : points) p = {float(rng() % 4), float(rng() % 4), 0}; break;  // duplicates, flat
    }
    Ball b;
    ASSERT_TRUE(b.from(points.data(), n));
    ExpectHoldsAll(b, points);
    const double exact = ExactRadius(points);
    EXPECT_GE(double(b.r), exact * (1 - 1e-6)) << "round " << round;
    EXPECT_LE(double(b.r), exact * 1.05 + 1e-6) << "round " << round;  // and tight
  }
}

TEST(BallFrom, NonFiniteInputEnds) {
  const float nan = std::nanf(""), inf = INFINITY;
  const std::vector<Vec> points = {{0, 0, 0}, {nan, 1, 2}, {inf, 0, 0}, {1, -inf, nan}, {3, 3, 3}};
  Ball b;
  EXPECT_TRUE(b.from(points.data(), int(points.size())));
}

TEST(BallFrom, AllocatesNothing) {
  std::vector<Vec> points(100000);
  std::mt19937 rng(1);
  for (Vec& p : points) p = {float(rng() % 1000), float(rng() % 1000), float(rng() % 1000)};
  const int blocks = MemBlocks();
#if OV_COUNT_MALLOC
  const int start = MallocCalls;
  void* probe = Alloc(16);  // the count sees the engine's allocations
  Free(probe);
  ASSERT_GT(MallocCalls, start);
  const int before = MallocCalls;
#endif
  Ball b;
  b.from(points.data(), int(points.size()));
#if OV_COUNT_MALLOC
  EXPECT_EQ(MallocCalls, before);
#endif
  EXPECT_EQ(MemBlocks(), blocks);
}

}  // namespace
}  // namespace OV
