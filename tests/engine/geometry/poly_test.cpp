#include "engine/geometry/poly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace OV {
namespace {

// A polygon over the given vertices, one link per vertex in order.
void Fill(Poly& p, const Vec* v, int n, int id = 1) {
  p.set(v, id);
  for (int i = 0; i < n; i++) p.add(i, 100 + i);
}

std::vector<float> Angles(const Poly& p) {
  std::vector<float> out;
  for (MemlNode* n = p.links.first(); n; n = n->next) out.push_back(Meml<PolyLink>::elm(n).angle);
  return out;
}

const Vec CCW[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const Vec CW[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};

TEST(Poly, AnglesAreTheOuterTurnsOfACounterClockwiseSquare) {
  Poly p;
  Fill(p, CCW, 4);
  p.computeAngles();
  EXPECT_TRUE(p.angles_valid);
  for (float a : Angles(p)) EXPECT_NEAR(a, 3 * PI_2, 1e-5f);
  Poly q;
  Fill(q, CW, 4);
  q.computeAngles();
  for (float a : Angles(q)) EXPECT_NEAR(a, PI_2, 1e-5f);
  for (float a : Angles(q)) EXPECT_LT(a, PI2);
}

TEST(Poly, ReversedWindingIsCached) {
  Poly empty;
  EXPECT_FALSE(empty.reversedWinding());
  EXPECT_EQ(empty.winding, Poly::WINDING_UNKNOWN);  // not cached

  Poly ccw, cw;
  Fill(ccw, CCW, 4);
  Fill(cw, CW, 4);
  EXPECT_TRUE(ccw.reversedWinding());
  EXPECT_EQ(ccw.winding, Poly::WINDING_TRUE);
  EXPECT_FALSE(cw.reversedWinding());
  EXPECT_EQ(cw.winding, Poly::WINDING_FALSE);
  // The cached answer stands even when the vertices change under it.
  cw.vertices = CCW;
  EXPECT_FALSE(cw.reversedWinding());

  // A spike (a vertex that turns straight back, angle 0) is left out of both
  // the sum and the count; counted, it would tip this square to false.
  const Vec spiky[6] = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  Poly s;
  Fill(s, spiky, 6);
  EXPECT_TRUE(s.reversedWinding());
  EXPECT_NEAR(Angles(s)[2], 0, 1e-6f);
}

TEST(Poly, RemoveLinkUpdatesItsNeighbours) {
  // A pentagon with a dent at vertex 4: removing it leaves the square.
  const Vec v[5] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0.5f, 1, 0}};
  Poly p;
  Fill(p, v, 5);
  p.computeAngles();
  p.reversedWinding();
  MemlNode* dent = p.links.last();
  const float next_angle = p.removeLink(dent);
  EXPECT_EQ(p.links.elms(), 4);
  EXPECT_NEAR(next_angle, 3 * PI_2, 1e-5f);  // vertex 0, the next link cyclically
  for (float a : Angles(p)) EXPECT_NEAR(a, 3 * PI_2, 1e-5f);
  EXPECT_EQ(p.winding, Poly::WINDING_TRUE);  // kept

  Poly stale;
  Fill(stale, v, 5);
  EXPECT_EQ(stale.removeLink(stale.links.first()), 0);  // angles not valid

  Poly one;
  Fill(one, v, 1);
  one.computeAngles();
  one.reversedWinding();
  EXPECT_EQ(one.removeLink(one.links.first()), 0);
  EXPECT_EQ(one.links.elms(), 0);
  EXPECT_FALSE(one.angles_valid);
  EXPECT_EQ(one.winding, Poly::WINDING_UNKNOWN);
}

TEST(Poly, JoinHoleBridgesBothWays) {
  const Vec v[8] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},   // outer, counter-clockwise
                    {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};  // hole, clockwise
  Poly outer, hole;
  outer.set(v, 7);
  for (int i = 0; i < 4; i++) outer.add(i, i);
  hole.set(v, 8);
  for (int i = 4; i < 8; i++) hole.add(i, i);
  hole.computeAngles();
  outer.reversedWinding();
  MemlNode* l = outer.links.first()->next;  // vertex 1
  MemlNode* h = hole.links.last();          // vertex 7
  outer.joinHole(hole, l, h);
  std::vector<int> order;
  for (MemlNode* n = outer.links.first(); n; n = n->next) order.push_back(Meml<PolyLink>::elm(n).vertex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 7, 4, 5, 6, 7, 1, 2, 3}));  // 4 + 4 + 2 links
  EXPECT_EQ(outer.id, 7);
  EXPECT_EQ(outer.vertices, v);
  EXPECT_EQ(outer.winding, Poly::WINDING_UNKNOWN);
  EXPECT_TRUE(outer.angles_valid);  // the hole's were valid
  EXPECT_EQ(hole.links.elms(), 4);   // the hole is not changed
  // The joined outline still winds counter-clockwise.
  EXPECT_TRUE(outer.reversedWinding());

  Poly a, b;
  Fill(a, CCW, 4);
  Fill(b, CW, 4);
  a.joinHole(b, a.links.first(), b.links.first());
  EXPECT_EQ(a.links.elms(), 10);
  EXPECT_FALSE(a.angles_valid);  // neither had valid angles
}

}  // namespace
}  // namespace OV
