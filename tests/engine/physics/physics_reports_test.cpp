// Contact and trigger reports after the steps: which pairs report, found and
// lost, the forces of a resting box, the 32-point limit, groups and ignore ids
// that keep pairs apart, and the trigger trace line.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base/env.h"
#include "engine/physics/physics_callbacks.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/support/log_capture.h"

using namespace OV;
using namespace phys_test;

namespace {

// One call of the contact callback, with its points reduced to a count and a force sum. The count
// is kept because a lost touch arrives with 0 points, which a zero force alone would not tell
// apart.
struct Report {
  PhysActor *a, *b;
  int count;
  Vec force;  // summed
};
// File-wide because the two callbacks below have no object to write to. ReportScene empties both
// lists, so a test never counts an earlier test's reports.
std::vector<Report> contacts;
std::vector<std::pair<PhysActor*, int>> triggers;

void OnContact(const ActorInfo& a, const ActorInfo& b, const PhysContact* c, int n) {
  Vec f(0, 0, 0);
  for (int i = 0; i < n; i++) f += c[i].force;
  contacts.push_back({a.actor, b.actor, n, f});
}
void OnTrigger(const ActorInfo&, const ActorInfo& other, int state) { triggers.push_back({other.actor, state}); }

// Steps of 1/60 s, each one fetched and reported.
void Steps(int steps) {
  // The second argument counts steps beyond the first, so Steps(120) passes 119. finishSteps must
  // come before the caller reads poses or reports.
  Physics.startSimulation(1.0f / 60, steps - 1);
  Physics.finishSteps();
}

// Hooks the callbacks up for one test. This destructor's body runs before Scene's own, so the
// callbacks are already off while the scene is torn down.
struct ReportScene : Scene {
  ReportScene() {
    contacts.clear();
    triggers.clear();
    Physics.setContactCallback(OnContact).setTriggerCallback(OnTrigger);
  }
  ~ReportScene() { Physics.setContactCallback(nullptr).setTriggerCallback(nullptr); }
};

// Accepts either order, since the tests don't rely on which actor of a pair is reported first.
bool Touches(const Report& r, PhysActor* x, PhysActor* y) {
  return (r.a == x && r.b == y) || (r.a == y && r.b == x);
}

}  // namespace

TEST(PhysicsReports, ARestingBoxReportsItsWeightUntilItLeaves) {
  ReportScene s;
  // The ground's top lies at y = 0 (-0.5 + 0.5). The box below starts with its underside at 0.02,
  // so the touch is made during the steps.
  PhysActor* ground = s.box(Vec(5, 0.5f, 5), At(Vec(0, -0.5f, 0)), 0, 0);
  PhysActor* box = s.box(Vec(0.5f, 0.5f, 0.5f), At(Vec(0, 0.52f, 0)), 2, 1);
  Physics.setReportContacts(0, 1, true);
  Steps(120);
  ASSERT_FALSE(contacts.empty());
  for (const Report& r : contacts) EXPECT_TRUE(Touches(r, ground, box));
  // At rest the normal forces carry the weight: 2 kg x 9.8.
  const Report& last = contacts.back();
  EXPECT_GT(last.count, 0);
  // fabs leaves out the sign, which depends on the actor the force is taken for. The 10% margin
  // allows 1.96 N either way.
  EXPECT_NEAR(std::fabs(last.force.y), 19.6f, 19.6f * 0.1f);
  // Lifted away: one report of the lost touch, without points.
  contacts.clear();
  // Two steps of falling cannot bring the box back from y = 50, so the one report left is that of
  // the lost touch.
  phys_backend::SetPose(s.world(), box, At(Vec(0, 50, 0)));
  Steps(2);
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].count, 0);
  EXPECT_TRUE(Touches(contacts[0], ground, box));
}

// The same kind of scene without setReportContacts: silence must come from the missing request,
// not from a missing contact.
TEST(PhysicsReports, OnlyPairsAskedForReport) {
  ReportScene s;
  s.box(Vec(5, 0.5f, 5), At(Vec(0, -0.5f, 0)), 0, 0);
  PhysActor* box = s.box(Vec(0.5f, 0.5f, 0.5f), At(Vec(0, 0.52f, 0)), 1, 1);
  Steps(30);
  EXPECT_TRUE(contacts.empty());
  // Resting, the box's centre is near 0.5; without the ground, half a second of falling would take
  // it below 0.
  EXPECT_GT(phys_backend::Pose(box).pos.y, 0.4f);  // it still lands
}

TEST(PhysicsReports, GroupMasksAndIgnoreIdsKeepPairsApart) {
  struct Case {
    const char* what;
    bool collide;
    bool ignore;
  } cases[] = {{"colliding", true, false}, {"masked", false, false}, {"ignored", true, true}};
  for (const Case& c : cases) {
    // A new scene for each case, so the box starts at y = 1 and the report lists are empty.
    ReportScene s;
    s.box(Vec(5, 0.5f, 5), At(Vec(0, -0.5f, 0)), 0, 0, false, 5);
    PhysActor* box = s.box(Vec(0.5f, 0.5f, 0.5f), At(Vec(0, 1, 0)), 1, 1, false, 6);
    Physics.setReportContacts(0, 1, true);
    Physics.setCollide(0, 1, c.collide);
    Physx.setIgnored(5, 6, c.ignore);
    Physx.setIgnored(6, 5, c.ignore);
    Steps(60);
    // A free fall of one second covers about 4.9 m and ends near -3.9, while a held box stays near
    // 0.5; -1 separates the two.
    const bool fell_through = phys_backend::Pose(box).pos.y < -1;
    EXPECT_EQ(fell_through, !c.collide || c.ignore) << c.what;
    EXPECT_EQ(contacts.empty(), !c.collide || c.ignore) << c.what;
    // The ignore ids are cleared by hand, in both orders, so they don't carry over to the next
    // case or test.
    Physx.setIgnored(5, 6, false);
    Physx.setIgnored(6, 5, false);
  }
}

TEST(PhysicsReports, TriggerFoundThenLost) {
  ReportScene s;
  ScopedEnv trace("OV_PHYSX_DRAW_TRACE", "1");
  ovtest::LogCapture log;
  // The trigger spans y = 4.5 to 5.5 and the box's underside starts at 5.75, so the overlap begins
  // and ends within the steps.
  PhysActor* trigger = s.box(Vec(2, 0.5f, 2), At(Vec(0, 5, 0)), 0, 0, true);
  PhysActor* box = s.box(Vec(0.25f, 0.25f, 0.25f), At(Vec(0, 6, 0)), 1, 1);
  Steps(90);  // through the trigger and well below it
  // Exactly two entries: state 0 on entering and 2 on leaving, with nothing for the steps spent
  // inside.
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[0], std::make_pair(box, 0));
  EXPECT_EQ(triggers[1], std::make_pair(box, 2));
  EXPECT_LT(phys_backend::Pose(box).pos.y, 4);  // a trigger holds nothing up
  const std::string text = log.text();
  EXPECT_NE(text.find("PHYSX_TRIGGER frame="), std::string::npos) << text;
  EXPECT_NE(text.find(" contact=0 trigger_y=5.000 actor_y="), std::string::npos) << text;
  EXPECT_NE(text.find(" contact=2 trigger_y=5.000 actor_y="), std::string::npos) << text;
  (void)trigger;
}

// A pair with more points than a report holds: the first 32 taken from the last backwards.
TEST(PhysicsReports, AtMost32PointsFromTheLastBackwards) {
  ReportScene s;
  // These actors belong to no scene; onContact is called directly below, without a step.
  PhysActor a, b;
  std::vector<phys_backend::ContactPoint> points;
  // Each point's x is its index, so a reported position tells which point was taken.
  for (int i = 0; i < 40; i++) points.push_back({Vec(float(i), 0, 0), Vec(0, 1, 0), 2.0f});
  // Static, so the lambda can reach it without a capture.
  static std::vector<PhysContact> got;
  got.clear();
  Physics.setContactCallback([](const ActorInfo&, const ActorInfo&, const PhysContact* c, int n) {
    got.assign(c, c + n);
  });
  struct Case {
    float dt;
    float force_y;
  } cases[] = {{0.5f, 4.0f}, {0, 2.0f}};  // impulse / dt, or the impulse itself without a step time
  for (const Case& c : cases) {
    Physics.simulate_dt = c.dt;
    EventCallback.onContact({&a, &b, phys_backend::PAIR_PERSISTS, points.data(), 40},
                            PHYS_PAIR_TOUCH_PERSISTS | PHYS_PAIR_CONTACT_POINTS);
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got.front().pos.x, 39);
    // Indices 39 down to 8 make 32 points; 0 to 7 are dropped.
    EXPECT_EQ(got.back().pos.x, 8);
    EXPECT_EQ(got[0].force.y, c.force_y);
  }
}

// Calls the filter directly, one row per rule. Groups 2 and 3 appear twice: the mask suppresses
// them as a plain pair, but a trigger pair is still kept. In the last row each side brings one
// extra bit, 20 and 21, and both must reach the result (3 << 20).
TEST(PhysicsReports, FilterShaderTable) {
  Scene s;
  Physics.setCollide(2, 3, false);
  Physics.setReportContacts(4, 5, true);
  // Set in this one order only, which matches the "ignored" row's 7 then 8.
  Physx.setIgnored(7, 8, true);
  struct Case {
    const char* what;
    bool t0, t1;
    PhysFilterData d0, d1;
    uint32_t result, flags;
  } cases[] = {
      {"plain", false, false, Group(0), Group(1), PHYS_FILTER_KEEP, PHYS_PAIR_CONTACT_DEFAULT},
      {"trigger", true, false, Group(2), Group(3), PHYS_FILTER_KEEP, PHYS_PAIR_TRIGGER_DEFAULT},
      {"masked", false, false, Group(2), Group(3), PHYS_FILTER_SUPPRESS, 0},
      {"ignored", false, false, Group(0, 7), Group(1, 8), PHYS_FILTER_SUPPRESS, 0},
      {"one id only", false, false, Group(0, 7), Group(1), PHYS_FILTER_KEEP, PHYS_PAIR_CONTACT_DEFAULT},
      {"reported", false, false, Group(4), Group(5), PHYS_FILTER_KEEP,
       PHYS_PAIR_SOLVE_CONTACT | PHYS_PAIR_TOUCH_FOUND | PHYS_PAIR_TOUCH_PERSISTS | PHYS_PAIR_TOUCH_LOST |
           PHYS_PAIR_CONTACT_POINTS | PHYS_PAIR_DETECT_DISCRETE},
      {"extra flags", false, false, {0, 0, 1u << 20, 0}, {1, 0, 1u << 21, 0}, PHYS_FILTER_KEEP,
       (3u << 20) | PHYS_PAIR_CONTACT_DEFAULT},
  };
  for (const Case& c : cases) {
    uint32_t flags = 0;
    EXPECT_EQ(PhysicsFilterShader(c.t0, c.d0, c.t1, c.d1, flags), c.result) << c.what;
    // Flags are compared for kept pairs only, so the 0 in the suppressed rows is not checked.
    if (c.result == PHYS_FILTER_KEEP) {
      EXPECT_EQ(flags, c.flags) << c.what;
    }
  }
  Physx.setIgnored(7, 8, false);
}
