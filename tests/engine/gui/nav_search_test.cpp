// Directional navigation candidates: the visible share, the scores by angle,
// gap vectors, cutting by windows and the start rectangle's collapse.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gui/gui_obj_kinds.h"
#include "engine/gui/nav_search.h"

using namespace OV;

namespace {

// A search to the right from a start object at the origin.
struct Rightwards : NavSearch {
  // The start rectangle ends at x = 0, where the origin lies, so an object's left edge is its gap
  // and its centre's x is its distance from the origin.
  Rightwards() {
    origin = Vec2(0, 0);
    direction = Vec2(1, 0);
    startRect = Rect(-0.5f, -0.5f, 0, 0.5f);
  }
};

TEST(NavSearch, AThirdMustShowByTheFactorNotTheFraction) {
  struct Case {
    float visible_height;  // of a 1 x 1 object
    bool kept;
  } cases[] = {{1, true}, {0.333f, true}, {0.332f, false}, {0, false}};
  for (const Case& c : cases) {
    Rightwards s;
    GuiObj o;
    EXPECT_EQ(s.add(Rect(1, 0, 2, c.visible_height), &o, 1), c.kept) << c.visible_height;
    if (c.kept) {
      EXPECT_FLOAT_EQ(s.candidates[0].minVisibleArea, 0.333f);
    }
  }
}

// At distance 2, an object straight ahead scores 2 and one at 60 degrees, centred on (1, 1.73),
// scores 6, so a lower score is better aligned for equal distance.
TEST(NavSearch, ScoresGrowWithTheAngleOffTheDirection) {
  const float d = 2;
  struct Case {
    float degrees;
    float factor;  // of the centre distance
  } cases[] = {{0, 1}, {60, 3}};
  for (const Case& c : cases) {
    Rightwards s;
    s.startRect = Rect(0, 0, 0, 0);  // no overlap: the gap is the centre offset
    const float a = c.degrees * float(M_PI) / 180;
    const Vec2 centre(d * std::cos(a), d * std::sin(a));
    GuiObj o;
    // The square is 0.02 wide and fully visible, so its area of 0.0004 passes the visibility test
    // and only the angle matters.
    ASSERT_TRUE(s.add(Rect(centre - Vec2(0.01f, 0.01f), centre + Vec2(0.01f, 0.01f)), &o, 0.0004f));
    EXPECT_NEAR(s.candidates[0].centreScore, d * c.factor, 1e-3f) << c.degrees;
  }
}

TEST(NavSearch, RejectsWhatIsNotAhead) {
  struct Case {
    const char* what;
    Rect visible;
    float min_distance;
    bool kept;
  } cases[] = {
      {"ahead, level with the start: the gap is along x", Rect(1, -0.2f, 2, 0.2f), 0, true},
      {"behind", Rect(-3, -0.2f, -2, 0.2f), 0, false},
      {"not past the minimum distance", Rect(1, -0.2f, 2, 0.2f), 1.5f, false},
      {"overlapping the start: a zero gap does not reject", Rect(-0.4f, -0.2f, 0.6f, 0.2f), -1, true},
      {"ahead and above, no overlap: the gap is the centre offset", Rect(1, 2, 2, 3), 0, true},
  };
  for (const Case& c : cases) {
    Rightwards s;
    s.minDistance = c.min_distance;
    GuiObj o;
    // The full area passed equals the visible area, leaving position and distance as the grounds
    // for rejection.
    EXPECT_EQ(s.add(c.visible, &o, c.visible.w() * c.visible.h()), c.kept) << c.what;
  }
  Rightwards behind_start;
  // The centre at x = -1.25 is 0.75 ahead of the origin, but the right edge at -1 is 0.5 left of
  // the start's left edge.
  behind_start.origin = Vec2(-2, 0);  // the centre is ahead of the origin, the object behind the start
  GuiObj left;
  EXPECT_FALSE(behind_start.add(Rect(-1.5f, -0.2f, -1, 0.2f), &left, 0.2f)) << "the gap points backwards";

  Rightwards s;
  GuiObj o;
  ASSERT_TRUE(s.add(Rect(1, -0.2f, 2, 0.2f), &o, 0.4f));
  EXPECT_NEAR(s.candidates[0].edgeScore, 1, 1e-6f) << "the gap from the start's right edge";
  EXPECT_NEAR(s.candidates[0].centreScore, 1.5f, 1e-6f);
}

// The strips beside the cutter run the full length of the rectangle and may share corners. With a
// cutter from x = 3 to 3.5, the left strip has area 12 and the right one 2.
TEST(NavSearch, SubtractingKeepsTheLargestPieceAndTheLaterOnATie) {
  struct Case {
    const char* what;
    Rect r, cutter;
    bool left;
    Rect want;
  } cases[] = {
      {"four equal pieces: the one above", Rect(0, 0, 4, 4), Rect(1, 1, 3, 3), true, Rect(0, 3, 4, 4)},
      {"left and right equal: the right", Rect(0, 0, 4, 4), Rect(1, -1, 3, 5), true, Rect(3, 0, 4, 4)},
      {"the left is larger", Rect(0, 0, 4, 4), Rect(3, -1, 3.5f, 5), true, Rect(0, 0, 3, 4)},
      {"all covered: unchanged", Rect(0, 0, 4, 4), Rect(-1, -1, 5, 5), false, Rect(0, 0, 4, 4)},
  };
  for (const Case& c : cases) {
    // The function changes its first argument in place, so each case works on a copy.
    Rect r = c.r;
    EXPECT_EQ(RectSubtractLargest(r, c.cutter), c.left) << c.what;
    EXPECT_EQ(r, c.want) << c.what;
  }
}

TEST(NavSearch, AWindowRemovesCandidatesLeftBelowTheirThird) {
  Rightwards s;
  GuiObj a, b, c;
  ASSERT_TRUE(s.add(Rect(1, -1, 2, 1), &a, 2));  // beside the window
  ASSERT_TRUE(s.add(Rect(3, -1, 4, 1), &b, 2));  // a quarter left above it
  ASSERT_TRUE(s.add(Rect(5, -1, 6, 1), &c, 2));
  // The window leaves b the strip from y = 0.5 to 1, area 0.5, under its least area of 0.666.
  // Removal changes the order, so an index does not stay with its object across a call to cover.
  s.cover(Rect(2.5f, -2, 4.5f, 0.5f));
  ASSERT_EQ(s.candidates.elms(), 2);
  EXPECT_EQ(s.candidates[0].object, &a);
  EXPECT_EQ(s.candidates[1].object, &c) << "the last moves into the removed one's place";
  EXPECT_EQ(s.candidates[0].covered, 0);
  EXPECT_EQ(s.candidates[1].covered, 0);
}

TEST(NavSearch, CutCandidatesAboveTheirThirdStayMarkedCovered) {
  Rightwards s;
  GuiObj a;
  ASSERT_TRUE(s.add(Rect(1, -1, 2, 1), &a, 2));
  // The part above y = -0.5 has area 1.5, over the 0.666 needed, so the candidate stays with a
  // smaller visible rectangle.
  s.cover(Rect(0, -2, 4, -0.5f));
  ASSERT_EQ(s.candidates.elms(), 1);
  EXPECT_EQ(s.candidates[0].covered, 1);
  EXPECT_EQ(s.candidates[0].visibleRect, Rect(1, -0.5f, 2, 1));
}

TEST(NavSearch, AWindowOverTheWholeStartCollapsesItToTheOrigin) {
  Rightwards s;
  // Moved off x = 0 so that the collapsed point differs from the corner (0, 0) left by the first
  // cut.
  s.origin = Vec2(-0.25f, 0);
  s.cover(Rect(-1, -1, 1, 1));
  EXPECT_EQ(s.state, 0) << "before the start is seen the start rectangle is not cut";
  // State 1 is what nearest sets on meeting the start object; the first cut then moves it to 2.
  s.state = 1;
  s.cover(Rect(-1, 0, 1, 1));
  EXPECT_EQ(s.state, 2);
  EXPECT_EQ(s.startRect, Rect(-0.5f, -0.5f, 0, 0));
  s.cover(Rect(-1, -1, 1, 1));
  EXPECT_EQ(s.startRect, Rect(s.origin, s.origin));
}

// The far corner is the one furthest along the direction, and it must lie strictly beyond
// minDistance: 1.5 passes a minimum of 1, while 1 does not. Going left, min.x = -2 counts as 2
// ahead.
TEST(NavSearch, AheadLooksAtTheFarCorner) {
  Rightwards s;
  s.minDistance = 1;
  EXPECT_TRUE(s.ahead(Rect(0, 0, 1.5f, 1)));
  EXPECT_FALSE(s.ahead(Rect(0, 0, 1, 1)));
  // Its max.x of 2 would pass the distance test, so the rejection comes from min.x exceeding
  // max.x.
  EXPECT_FALSE(s.ahead(Rect(3, 0, 2, 1))) << "inverted";
  s.direction = Vec2(-1, 0);
  EXPECT_TRUE(s.ahead(Rect(-2, 0, 5, 1)));
}

TEST(NavSearch, ObjectsOfferTheirVisiblePartAndTheStartOnlyMarksItself) {
  Rightwards s;
  GuiContext ctx;
  ctx.offset = Vec2(1, 0);
  ctx.clip = Rect(-10, -10, 2.5f, 10);
  GuiObj start, hidden;
  GuiFocusable shown;
  start.visible = shown.visible = 1;
  start.type = hidden.type = shown.type = GO_BUTTON;
  shown.rect = Rect(0, -0.5f, 2, 0.5f);  // on the screen 1..3, cut to 1..2.5
  hidden.rect = shown.rect;
  // The start is matched by address; it is visible and a button too, yet must not become its own
  // target.
  s.start = &start;
  start.nearest(ctx, s);
  hidden.nearest(ctx, s);
  shown.nearest(ctx, s);
  EXPECT_EQ(s.state, 1);
  ASSERT_EQ(s.candidates.elms(), 1);
  EXPECT_EQ(s.candidates[0].visibleRect, Rect(1, -0.5f, 2.5f, 0.5f));
  // The least area comes from the whole 2 x 1 object, not from the 1.5 left after clipping;
  // otherwise clipping would lower the bar it is measured against.
  EXPECT_FLOAT_EQ(s.candidates[0].minVisibleArea, 2 * 0.333f);
}

}  // namespace
