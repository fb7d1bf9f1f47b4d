// Vehicles through the manager's steps: suspension at rest, which wheels
// drive, the wheel-ground picker, and spin decay in the air.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/physics.h"
#include "engine/physics/physx.h"
#include "engine/physics/vehicle.h"
#include "tests/engine/physics/physics_fixture.h"

namespace {

using namespace OV;
constexpr float Dt = 1.0f / 60;

void ManagerSteps(int n) {
  for (int i = 0; i < n; i++) {
    Physics.startSimulation(Dt);
    Physics.finishSteps();
  }
}

// A 2 x 0.5 x 4 box on wheels of radius 0.5 at its corners, half a metre below.
void Build(Vehicle& v, float y) {
  ASSERT_TRUE(v.actor.createShape(Shape(Box(Vec(-1, y - 0.25f, -2), Vec(1, y + 0.25f, 2))), nullptr, false, 1));
  const Vec at[4] = {{-1, -0.5f, 1.5f}, {1, -0.5f, 1.5f}, {-1, -0.5f, -1.5f}, {1, -0.5f, -1.5f}};
  for (int i = 0; i < 4; i++) v.wheels[i].pos = at[i], v.wheels[i].radius = 0.5f;
  v.spring = 5;
  v.spring_damping = 0.3f;
  v.travel = 1;
}

struct Ground {
  Actor plane;
  // A plane at y = 0, or a 1000 m box whose top lies there.
  explicit Ground(bool box = false) {
    if (box) plane.createShape(Shape(Box(Vec(-500, -2, -500), Vec(500, 0, 500))), nullptr, false, 0);
    else plane.createShape(Shape(Plane(Vec(0, 0, 0), Vec(0, 1, 0))));
  }
};

// On a plane and on a large box alike: the wheel rays find the ground where it is.
TEST(VehicleStep, SettlesAtGravityOverFourSprings) {
  for (bool box : {false, true})
    for (float spring : {3.0f, 5.0f, 9.0f}) {
      SCOPED_TRACE(testing::Message() << (box ? "box " : "plane ") << spring);
      phys_test::Scene scene;
      Ground ground(box);
      Vehicle v;
      Build(v, 1.2f);
      v.spring = spring;
      Physics.addVehicle(&v);
      ManagerSteps(900);
      const float want = Physics.gravity.length() / (4 * spring);
      ASSERT_LT(want, 1);
      for (const VehicleWheel& w : v.wheels) EXPECT_NEAR(w.compression, want, 2e-3f);
      EXPECT_LT(v.actor.angularVelocity().length(), 1e-3f);
      Physics.removeVehicle(&v);
    }
}

TEST(VehicleStep, DriveChoosesTheWheels) {
  const float steer = 0.4f;
  struct Case {
    uint8_t drive;
    float angle;      // of the push, from the body's z axis
    float strength;   // of the push, as a share of accel × power × dt
  } cases[] = {{0, steer / 2, std::cos(steer / 2)}, {1, steer, 1}, {2, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.drive));
    phys_test::Scene scene;
    Ground ground;
    Vehicle v;
    Build(v, 0.8f);
    v.max_steer = 1;
    v.steer = steer;
    v.drive = c.drive;
    Physics.addVehicle(&v);
    ManagerSteps(600);
    Vec before = v.actor.velocity();
    v.accel = 2;
    ManagerSteps(1);
    Vec dv = v.actor.velocity() - before;
    dv.y = 0;
    EXPECT_NEAR(dv.length(), 2 * Dt * c.strength, 0.05f * 2 * Dt);
    EXPECT_NEAR(std::atan2(std::fabs(dv.x), dv.z), c.angle, 0.02f);
    Physics.removeVehicle(&v);
  }
}

TEST(VehicleCallbackTest, NearestUpFacingSimulationHitWins) {
  struct Hit {
    float dist;
    Vec nrm;
    bool collisions;
  };
  struct Case {
    const char* what;
    std::vector<Hit> hits;
    bool have;
    float dist;
  } cases[] = {
      {"wall ignored", {{0.2f, Vec(1, 0.05f, 0), true}}, false, 0},
      {"nearest of two", {{0.8f, Vec(0, 1, 0), true}, {0.3f, Vec(0, 0.9f, 0.43f), true}, {0.5f, Vec(0, 1, 0), true}}, true, 0.3f},
      {"nearer wall loses to the floor", {{0.6f, Vec(0, 1, 0), true}, {0.1f, Vec(0, 0.05f, 1), true}}, true, 0.6f},
      {"trigger ignored", {{0.1f, Vec(0, 1, 0), false}, {0.4f, Vec(0, 1, 0), true}}, true, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VehicleCallback cb;
    cb.up = Vec(0, 1, 0);
    for (const Hit& h : c.hits) {
      PhysHit hit;
      hit.dist = h.dist;
      hit.nrm = h.nrm;
      hit.info.collisions = h.collisions;
      EXPECT_TRUE(cb.hit(hit));
    }
    EXPECT_EQ(cb.have_hit, c.have);
    if (c.have) {
      EXPECT_EQ(cb.dist, c.dist);
    }
  }
}

TEST(VehicleStep, WheelsInTheAirDecayTheirSpin) {
  phys_test::Scene scene;
  Vehicle v;
  Build(v, 50);
  for (VehicleWheel& w : v.wheels) w.spin = 10;
  Physics.current_dt = 0.25f;
  v.step();
  for (const VehicleWheel& w : v.wheels) {
    EXPECT_EQ(w.compression, 0);
    EXPECT_FLOAT_EQ(w.spin, 10 * std::exp2(-0.15200312f * 0.25f));
    EXPECT_FLOAT_EQ(w.angle, 0.25f * w.spin);
  }
}

}  // namespace
