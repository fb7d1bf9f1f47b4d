// Actors: which kind a body, part or shape makes and with what mass, the
// caller's frame kept apart from the centre of mass, filters, forces, and
// the fatal texts; motion beside the same scenes built directly on Bullet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "engine/physics/actor.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/phys_mtrl.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/support/phys_body_bytes.h"

namespace {

using namespace OV;
constexpr float Pi = 3.14159265f;

enum Kind { NONE, STATIC, DYNAMIC, KINEMATIC };

// An empty actor also has dynamic false, so is() is asked first or it would count as STATIC. A
// kinematic actor has dynamic set as well, which is why kinematic() only decides between the last
// two kinds.
Kind KindOf(const Actor& a) {
  if (!a.is()) return NONE;
  if (!a.dynamic) return STATIC;
  return a.kinematic() ? KINEMATIC : DYNAMIC;
}

// Drives the backend scene directly for steps * dt seconds, so 30 steps are half a second and 300
// are five. The test that adds a force sets Physics.current_dt itself.
void Step(int steps, float dt = 1.0f / 60) {
  for (int i = 0; i < steps; i++) phys_backend::Simulate(Physx.scene.load(), dt);
}

// A body of one triangle-mesh part (a box of the given half size).
void MeshBody(PhysBody& body, float h = 1) {
  MeshBase box;
  box.createBoxCorners(Box(Vec(-h), Vec(h)));
  body.parts.setNum(1);
  // A failed ASSERT returns from this helper only; the calling test goes on with a body that has
  // no usable mesh.
  ASSERT_TRUE(body.parts[0].createMesh(box, 0, true));
  body.setBox();
}

// Each pair is a shape and the density of its part. An actor's own density multiplies on top of
// the part's, and the old contents of the body are dropped first.
void ShapeBody(PhysBody& body, std::vector<std::pair<Shape, float>> parts) {
  body.del();
  body.parts.setNum(int(parts.size()));
  for (size_t i = 0; i < parts.size(); i++) body.parts[int(i)].create(parts[i].first, parts[i].second);
  body.setBox();
}

// The body's parts and the density given to createTry decide the kind together. A mass of -1 in a
// row means the mass is not checked. The unit cube weighs 1 at density 1 and 2 at density 2; cube
// plus ball of radius 0.5 weigh 1 + 0.5236 = 1.5236.
TEST(ActorKind, DensityRuleAndMeshBodies) {
  phys_test::Scene scene;
  PhysBody mesh, box, two;
  MeshBody(mesh);
  ShapeBody(box, {{Shape(Box(Vec(-0.5f), Vec(0.5f))), 1}});
  ShapeBody(two, {{Shape(Box(Vec(-0.5f), Vec(0.5f))), 1}, {Shape(Ball(0.5f, Vec(2, 0, 0))), 1}});
  struct Case {
    const char* what;
    const PhysBody* body;
    bool kinematic;
    float density;
    Kind kind;
    float mass;
  } cases[] = {
      {"mesh body is static", &mesh, false, 5, STATIC, 0},
      {"mesh body kinematic", &mesh, true, 5, KINEMATIC, -1},
      {"box dynamic", &box, false, 2, DYNAMIC, 2},
      {"box density 0 is static", &box, false, 0, STATIC, 0},
      {"box density 0 kinematic weighs as density 1", &box, true, 0, KINEMATIC, 1},
      {"two parts dynamic", &two, false, 1, DYNAMIC, 1 + 4.0f / 3 * Pi / 8},
      {"two parts density 0 static", &two, false, 0, STATIC, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Actor a;
    ASSERT_TRUE(a.createTry(*c.body, Vec(1, 1, 1), c.kinematic, c.density));
    EXPECT_EQ(KindOf(a), c.kind);
    if (c.mass >= 0) {
      EXPECT_NEAR(a.mass(), c.mass, 1e-4f);
    }
    // Only an actor made from the mesh body holds a mesh; actors made of boxes and balls keep
    // none.
    EXPECT_EQ(a.meshes.elms(), c.body == &mesh ? 1 : 0);
  }
  // Each loop's actor is destroyed at the end of its pass, so the one reference left is the body's
  // own.
  EXPECT_EQ(mesh.parts[0].mesh->refs.load(), 1) << "actors released their references";
}

// Success and having an actor are separate results: an empty shape returns true and leaves the
// actor empty, while a point returns false. Both then report mass 0. A plane stays static even
// though density 1 is asked for. The capsule of radius 0.5 and height 1 has no straight part left,
// so it weighs as a ball, 0.5236.
TEST(ActorKind, ShapesByType) {
  phys_test::Scene scene;
  struct Case {
    const char* what;
    Shape shape;
    float density;
    bool ok;
    Kind kind;
    float mass;
  } cases[] = {
      {"empty shape makes no actor", Shape(), 1, true, NONE, 0},
      {"point is refused", Shape(Vec(1, 2, 3)), 1, false, NONE, 0},
      {"plane is always static", Shape(Plane(Vec(0, 0, 0), Vec(0, 1, 0))), 1, true, STATIC, 0},
      {"tube as four boxes", Shape(Tube(0.5f, 2, Vec(1, 0, 0), Vec(0, 1, 0))), 1, true, DYNAMIC, Pi * 0.25f * 2},
      {"capsule h = 2r is a ball", Shape(Capsule(0.5f, 1, Vec(0, 0, 0), Vec(0, 1, 0))), 1, true, DYNAMIC,
       4.0f / 3 * Pi * 0.125f},
      {"ball", Shape(Ball(1, Vec(0, 3, 0))), 2, true, DYNAMIC, 2 * 4.0f / 3 * Pi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Actor a;
    EXPECT_EQ(a.createShape(c.shape, nullptr, false, c.density), c.ok);
    EXPECT_EQ(KindOf(a), c.kind);
    EXPECT_NEAR(a.mass(), c.mass, 2e-3f);
  }
}

// Without an anchor the actor's frame sits at the shape's own centre, here (4, 1, 0) for the tube.
// With an anchor the frame sits at the anchor and the shape keeps its place in the world, so the
// ball's frame reads 0 while its mass centre stays at (0, 3, 0).
TEST(ActorKind, TubeAndShapesSitWhereTheyWere) {
  phys_test::Scene scene;
  Actor tube, ball;
  ASSERT_TRUE(tube.createShape(Shape(Tube(0.5f, 2, Vec(4, 1, 0), Vec(0, 1, 0)))));
  EXPECT_TRUE(Equal(tube.matrix().pos, Vec(4, 1, 0), 1e-5f));
  EXPECT_TRUE(Equal(tube.massCenterWorld(), Vec(4, 1, 0), 1e-5f));
  const Vec anchor(0, 0, 0);
  ASSERT_TRUE(ball.createShape(Shape(Ball(1, Vec(0, 3, 0))), &anchor));
  EXPECT_TRUE(Equal(ball.matrix().pos, VecZero, 1e-5f));
  EXPECT_TRUE(Equal(ball.massCenterWorld(), Vec(0, 3, 0), 1e-5f));
}

TEST(ActorFrame, MatrixIsTheCallersPoseNotTheCentreOfMass) {
  phys_test::Scene scene;
  PhysBody body;
  // Unit cubes at x = 0 (density 1) and x = 2 (density 3): the centre of mass at x = 1.5.
  ShapeBody(body, {{Shape(Box(Vec(-0.5f), Vec(0.5f))), 1}, {Shape(Box(Vec(1.5f, -0.5f, -0.5f), Vec(2.5f, 0.5f, 0.5f))), 3}});
  // The masses are 1 and 3, so the centre lies at (1 * 0 + 3 * 2) / 4 = 1.5, while the frame stays
  // at the body's origin. The two points must differ, or mixing them up would go unseen.
  Actor a;
  ASSERT_TRUE(a.createTry(body));
  EXPECT_NEAR(a.mass(), 4, 1e-4f);
  EXPECT_TRUE(Equal(a.matrix().pos, VecZero, 1e-5f));
  EXPECT_TRUE(Equal(a.massCenterWorld(), Vec(1.5f, 0, 0), 1e-5f));
  Matrix m;
  m.setRotate(Vec(0, 0, 1), Pi / 2);
  m.pos = Vec(10, 5, 0);
  a.setMatrix(m);
  Matrix back = a.matrix();
  EXPECT_TRUE(Equal(back.pos, m.pos, 1e-4f));
  EXPECT_TRUE(Equal(back.x, m.x, 1e-5f) && Equal(back.y, m.y, 1e-5f) && Equal(back.z, m.z, 1e-5f));
  // The offset of 1.5 has to turn with the actor before the position is added. A quarter turn
  // about z leaves none of it along x, so a mass centre that was only shifted would fail here.
  EXPECT_TRUE(Equal(a.massCenterWorld(), Vec(1.5f, 0, 0) * Matrix3(m) + m.pos, 1e-4f));
  // setPos places the frame's origin, not the mass centre. The actor is still turned at this
  // point, so the offset to be removed is the turned one.
  a.setPos(Vec(0, 0, 0));
  EXPECT_TRUE(Equal(a.matrix().pos, VecZero, 1e-4f));
}

// The query mask is the single bit 1 << group: 1 for group 0 and 32 for group 5. Group 32 has no
// bit in a 32-bit mask; the call is ignored, and both the group and the mask keep their former
// values.
TEST(ActorFilter, GroupsAndMaterial) {
  phys_test::Scene scene;
  Actor a;
  ASSERT_TRUE(a.createShape(Shape(Box(Vec(-0.5f), Vec(0.5f)))));
  EXPECT_EQ(a.group(), 0);
  EXPECT_EQ(a.actor->query, 1u);
  a.setGroup(5);
  EXPECT_EQ(a.group(), 5);
  EXPECT_EQ(a.actor->query, 32u);
  a.setGroup(32);
  EXPECT_EQ(a.group(), 5);
  EXPECT_EQ(a.actor->query, 32u);
  EXPECT_TRUE(a.setMaterial(&Physics.no_bounce_material));
  EXPECT_EQ(a.actor->material, &Physics.no_bounce_material);
  // A null material means the default one, and the call still succeeds.
  EXPECT_TRUE(a.setMaterial(nullptr));
  EXPECT_EQ(a.actor->material, &Physics.default_material);
}

// The three boxes stand 10 apart, so none touches another and any motion comes from the calls
// below.
TEST(ActorMotion, ForcesMoveOnlyDynamicActors) {
  phys_test::Scene scene;
  // Without gravity the velocities below come from the three calls alone.
  phys_backend::SetGravity(Physx.scene.load(), VecZero);
  // addForce needs the frame time to turn a force into a change of velocity: 60 * 1/60 on a mass
  // of 1 gives 1 along x.
  Physics.current_dt = 1.0f / 60;
  Actor dyn, kin, stat;
  ASSERT_TRUE(dyn.createShape(Shape(Box(Vec(-0.5f), Vec(0.5f))), nullptr, false, 1));
  ASSERT_TRUE(kin.createShape(Shape(Box(Vec(9.5f, -0.5f, -0.5f), Vec(10.5f, 0.5f, 0.5f))), nullptr, true, 1));
  ASSERT_TRUE(stat.createShape(Shape(Box(Vec(19.5f, -0.5f, -0.5f), Vec(20.5f, 0.5f, 0.5f))), nullptr, false, 0));
  for (Actor* a : {&dyn, &kin, &stat}) {
    a->addForce(Vec(60, 0, 0));
    // Applied at the mass centre, the impulse gives no spin; on a mass of 1 it adds exactly 1
    // along y.
    a->addImpulse(Vec(0, 1, 0), a->massCenterWorld());
    a->addVelocity(Vec(0, 0, 1));
  }
  // Read before any step: force, impulse and velocity have each added 1 on their own axis already.
  EXPECT_TRUE(Equal(dyn.velocity(), Vec(1, 1, 1), 1e-5f));
  Step(10);
  EXPECT_TRUE(Equal(kin.velocity(), VecZero));
  EXPECT_TRUE(Equal(kin.matrix().pos, Vec(10, 0, 0), 1e-6f));
  EXPECT_TRUE(Equal(stat.matrix().pos, Vec(20, 0, 0), 1e-6f));
  // Ten steps at speed 1 cover about 0.167; the lower bound leaves room for damping.
  EXPECT_GT(dyn.matrix().pos.x, 0.1f);
}

// The same actor first hangs in the air for half a second as kinematic, then must fall once
// released. With gravity near 9.8 half a second of fall is about 1.2, past the bound of 1; an
// actor left asleep after the switch would stay at 0 and fail.
TEST(ActorMotion, KinematicSwitchStopsAndReleases) {
  phys_test::Scene scene;
  Actor a;
  ASSERT_TRUE(a.createShape(Shape(Box(Vec(-0.5f), Vec(0.5f))), nullptr, false, 1));
  a.setKinematic(true);
  EXPECT_EQ(KindOf(a), KINEMATIC);
  Step(30);
  EXPECT_NEAR(a.matrix().pos.y, 0, 1e-6f);
  a.setKinematic(false);
  EXPECT_EQ(KindOf(a), DYNAMIC);
  Step(30);
  EXPECT_LT(a.matrix().pos.y, -1);
}

// --- Life across physics' delete ---
TEST(ActorLife, PhysicsDeleteEmptiesEveryActor) {
  PhysBody body;
  // The test makes and deletes physics by hand, because the delete has to happen while the actors
  // are still alive.
  Physics.create(true);
  MeshBody(body);
  Actor box, mesh, kinematic, never;
  ASSERT_TRUE(box.createShape(Shape(Box(Vec(-0.5f), Vec(0.5f))), nullptr, false, 2));
  box.setPos(Vec(1, 2, 3)).setGroup(4);
  ASSERT_TRUE(mesh.createTry(body));
  ASSERT_TRUE(kinematic.createShape(Shape(Ball(0.5f, Vec(0, 5, 0))), nullptr, true, 1));
  // One reference is the body's, the other belongs to the mesh actor.
  EXPECT_EQ(body.parts[0].mesh->refs.load(), 2);
  Physics.del();
  // The actor that was never created runs through the same checks: after the delete the others
  // must be indistinguishable from it.
  for (Actor* a : {&box, &mesh, &kinematic, &never}) {
    EXPECT_FALSE(a->is());
    EXPECT_FALSE(a->dynamic);
    EXPECT_FALSE(a->kinematic());
    EXPECT_TRUE(Equal(a->matrix().pos, VecZero));
    EXPECT_TRUE(Equal(a->massCenterWorld(), VecZero));
    EXPECT_TRUE(Equal(a->velocity(), VecZero));
    EXPECT_EQ(a->mass(), 0);
    EXPECT_EQ(a->group(), 0);
    EXPECT_EQ(a->meshes.elms(), 0);
    // Setters on an empty actor do nothing and still return the actor, so a chain of calls holds.
    // setMaterial reports the missing actor by returning false.
    a->setPos(Vec(1, 1, 1)).addForce(Vec(0, 1, 0)).addVelocity(Vec(1, 0, 0)).setKinematic(false).setGroup(2);
    EXPECT_FALSE(a->setMaterial(nullptr));
  }
  EXPECT_EQ(body.parts[0].mesh->refs.load(), 1) << "the emptied actor let its mesh go";
  // A new scene: the old actors' deletes leave its objects alone.
  Physics.create(true);
  Actor fresh;
  ASSERT_TRUE(fresh.createShape(Shape(Box(Vec(-0.5f), Vec(0.5f))), nullptr, false, 1));
  // These two were emptied by the earlier delete. If they still held their old backend actors, del
  // would touch the new scene or freed memory; the count must stay 1, for fresh alone.
  box.del();
  mesh.del();
  EXPECT_EQ(phys_backend::Actors(Physx.scene.load()), 1);
  fresh.del();
  Physics.del();
}

// --- Motion beside plain Bullet ---
struct Box1 {
  // Centre and starting velocity of a unit box. Size and mass are not stored, since both programs
  // fix them at half size 0.5 and mass 1.
  Vec pos, vel;
};

// The boxes' positions after the steps in the peer program (its own process,
// its own combine callbacks), with the default material's values.
std::vector<Vec> PeerRun(const std::vector<Box1>& boxes, int steps) {
  const std::string input = testing::TempDir() + "bullet_peer_input.txt";
  {
    // The inner block closes the stream, so the file is complete on disk before the peer opens it.
    std::ofstream f(input);
    // Nine significant digits carry a float through text and back without loss; a rounded start
    // would make the two runs drift apart.
    f.precision(9);
    // The order is the one the peer's fscanf reads: gravity, damping, angular damping, static and
    // dynamic friction, restitution, steps. A change on one side needs the same change on the
    // other.
    f << Physics.gravity.y << ' ' << Physics.default_material.damping() << ' ' << Physics.default_material.adamping()
      << ' ' << Physics.default_material.friction_static << ' ' << Physics.default_material.friction_dynamic << ' '
      << Physics.default_material.bounciness << ' ' << steps << '\n';
    for (const Box1& b : boxes)
      f << b.pos.x << ' ' << b.pos.y << ' ' << b.pos.z << ' ' << b.vel.x << ' ' << b.vel.y << ' ' << b.vel.z << '\n';
  }
  std::vector<Vec> out;
  // When the peer can't be started the list stays empty, and the caller's size check fails the
  // test.
  FILE* p = popen((std::string(OV_BULLET_PEER) + " " + input).c_str(), "r");
  if (!p) return out;
  Vec v;
  while (std::fscanf(p, "%f %f %f", &v.x, &v.y, &v.z) == 3) out.push_back(v);
  // The peer exits with 2 when it can't read its input, which would otherwise show only as missing
  // boxes.
  EXPECT_EQ(pclose(p), 0);
  return out;
}

TEST(ActorMotion, DropsPushesAndStacksMatchPlainBullet) {
  struct Case {
    const char* what;
    std::vector<Box1> boxes;
  } cases[] = {
      {"drop", {{Vec(0, 3, 0), VecZero}}},
      {"push", {{Vec(0, 0.5f, 0), Vec(2, 0, 0.5f)}}},
      {"stack", {{Vec(0, 0.5f, 0), VecZero}, {Vec(0.1f, 1.55f, 0), VecZero}, {Vec(-0.1f, 2.6f, 0.05f), VecZero}}},
  };
  constexpr int Steps = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a scene of its own, so no box of an earlier case remains. It comes before
    // PeerRun, which reads the gravity and the default material from Physics.
    phys_test::Scene scene;
    const std::vector<Vec> theirs = PeerRun(c.boxes, Steps);
    ASSERT_EQ(theirs.size(), c.boxes.size());
    Actor ground;
    // The ground has the peer's size and place, 40 x 1 x 40 with its top at y = 0. It is added
    // first and the boxes follow in list order, as the peer does it.
    ASSERT_TRUE(ground.createShape(Shape(Box(Vec(-20, -1, -20), Vec(20, 0, 20))), nullptr, false, 0));
    std::vector<std::unique_ptr<Actor>> actors;
    for (const Box1& b : c.boxes) {
      actors.emplace_back(new Actor);
      // The box is made in place around b.pos, so its frame is its centre and can be compared with
      // the peer's body origin. Density 1 on a volume of 1 gives the peer's mass of 1.
      ASSERT_TRUE(actors.back()->createShape(Shape(Box(b.pos - Vec(0.5f), b.pos + Vec(0.5f))), nullptr, false, 1));
      actors.back()->addVelocity(b.vel);
    }
    Step(Steps);
    for (size_t i = 0; i < actors.size(); i++) {
      const Vec ours = actors[i]->matrix().pos;
      EXPECT_LT(Dist(ours, theirs[i]), 1e-4f) << i << ": " << ours.x << " " << ours.y << " " << ours.z << " vs "
                                              << theirs[i].x << " " << theirs[i].y << " " << theirs[i].z;
    }
    if (std::string(c.what) == "drop") {
      // Agreement alone would not show a box that sank in both programs, so the dropped one must
      // also rest at half its height.
      EXPECT_NEAR(actors[0]->matrix().pos.y, 0.5f, Physics.contact_offset);
    }
  }
}

// --- Friction ---
// A flat box (2 x 0.5 x 2: it would tip only past tan θ = 4) with box_m at
// rest on a large ground box (static 1.2, dynamic 0.5) under gravity tilted
// by a slope of tan θ (downhill along x or z), for 2 s: how far it slides.
struct Slope {
  const char* what;
  // Downhill gravity over gravity into the ground, which compares directly with a friction
  // coefficient.
  float tan;
  bool along_z;
  // Whether the box is expected to leave its place.
  bool slides;
};

float SlideOn(const Slope& c, PhysMtrl& box_m) {
  // From 1 + tan² = 1 / cos²: tan 1.3 gives cos 0.610 and sin 0.793.
  const float g = 9.8f, cos = 1 / std::sqrt(1 + c.tan * c.tan), sin = c.tan * cos;
  // Gravity is tilted instead of the ground, so both boxes stay aligned with the axes and the
  // slide can be read from x and z.
  phys_backend::SetGravity(Physx.scene.load(), c.along_z ? Vec(0, -g * cos, g * sin) : Vec(g * sin, -g * cos, 0));
  // An actor keeps a pointer to its material. Declared before the actors, this one is destroyed
  // after them; box_m belongs to the caller and outlives them too.
  PhysMtrl ground_m;
  ground_m.create().setFrictionStatic(1.2f).setFrictionDynamic(0.5f);
  Actor ground, box;
  EXPECT_TRUE(ground.createShape(Shape(Box(Vec(-50, -1, -50), Vec(50, 0, 50))), nullptr, false, 0));
  ground.setMaterial(&ground_m);
  EXPECT_TRUE(box.createShape(Shape(Box(Vec(-1, 0, -1), Vec(1, 0.5f, 1))), nullptr, false, 1));
  box.setMaterial(&box_m);
  const Vec start = box.matrix().pos;
  Step(120);
  const Vec moved = box.matrix().pos - start;
  // Height is left out, so settling onto the ground does not count as sliding.
  return std::sqrt(moved.x * moved.x + moved.z * moved.z);
}

TEST(ActorFriction, StaticHoldsUntilTheSlopePassesItThenDynamicSlides) {
  const Slope cases[] = {
      {"tan 0.8 under static 1.2", 0.8f, false, false},
      {"tan 1.1 under static 1.2", 1.1f, true, false},
      {"tan 1.3 past static 1.2", 1.3f, false, true},
  };
  for (const Slope& c : cases) {
    SCOPED_TRACE(c.what);
    phys_test::Scene scene;
    PhysMtrl box_m;
    // The same values as the ground's, so averaging the two sides gives 1.2 and 0.5 unchanged.
    box_m.create().setFrictionStatic(1.2f).setFrictionDynamic(0.5f);
    const float slid = SlideOn(c, box_m);
    if (!c.slides) {
      EXPECT_LT(slid, 1e-3f);
      continue;
    }
    // Sliding on dynamic friction: s = a t² / 2, a = g (sin θ - μd cos θ).
    const float cos = 1 / std::sqrt(1 + c.tan * c.tan), a = 9.8f * (c.tan * cos - 0.5f * cos);
    // The factor 4 is t² for the 2 s of SlideOn. For tan 1.3, a = 9.8 * (0.793 - 0.305) = 4.78 and
    // s = 9.56, with a tenth of that allowed either way.
    EXPECT_NEAR(slid, 0.5f * a * 4, 0.1f * 0.5f * a * 4);
  }
}

// A stored material with anisotropic friction (0.3 static, 0.2 dynamic along
// x: with the min combine the box would slide at tan 0.7, and farther at
// tan 1.3) slides the box exactly as the same material stored without it.
// Its values are read past: the record after it in the file still loads.
TEST(ActorFriction, StoredAnisotropicFrictionChangesNoSlide) {
  auto saved = [](const PhysMtrlFile& rec) {
    File f;
    f.openWriteMemBlocks(256);
    EXPECT_TRUE(SavePhysMtrl(f, rec));
    return phys_bytes::Take(f);
  };
  PhysMtrlFile rec, next;
  rec.friction_static = 1.2f, rec.friction_dynamic = 0.5f, rec.friction_mode = PHYS_COMBINE_MIN;
  next.friction_static = 0.25f, next.density = 3;
  const phys_bytes::Bytes plain = saved(rec);
  phys_bytes::Bytes directed = plain;
  // The last byte of a record says whether anisotropic values follow. The check stops the test if
  // the record ends differently, since setting that byte would then change something else.
  ASSERT_EQ(directed.back(), 0);
  directed.back() = 1;
  const float values[5] = {0.3f, 0.2f, 1, 0, 0};  // static, dynamic, direction
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(values);
  directed.insert(directed.end(), raw, raw + sizeof(values));
  const phys_bytes::Bytes after = saved(next);
  // The second record begins right after the five floats. If loading did not step over exactly
  // those 20 bytes, it would read this record from the wrong place.
  directed.insert(directed.end(), after.begin(), after.end());

  const Slope cases[] = {
      {"tan 0.7 under static 1.2", 0.7f, false, false},
      {"tan 1.3 past static 1.2", 1.3f, false, true},
  };
  for (const Slope& c : cases) {
    SCOPED_TRACE(c.what);
    float slid[2];
    // Pass 0 loads the plain bytes and pass 1 the ones with anisotropic values, each in a new
    // scene so that both slides start alike.
    for (int i = 0; i < 2; i++) {
      phys_test::Scene scene;
      const phys_bytes::Bytes& bytes = i ? directed : plain;
      File f(bytes.data(), int(bytes.size()));
      PhysMtrl box_m, next_m;
      ASSERT_TRUE(box_m.load(f));
      if (i) {
        ASSERT_TRUE(next_m.load(f));
        EXPECT_EQ(f.left(), 0);
        EXPECT_EQ(next_m.friction_static, 0.25f);
        EXPECT_EQ(next_m.density(), 3);
      }
      slid[i] = SlideOn(c, box_m);
    }
    // Compared exactly: equal material values in equal scenes must give the same slide to the last
    // bit, so even a small influence of the extra values shows.
    EXPECT_EQ(slid[1], slid[0]);
    if (c.slides) EXPECT_GT(slid[0], 1.0f);
    else EXPECT_LT(slid[0], 1e-3f);
  }
}

TEST(ActorMotion, BoxRestsOnAPlane) {
  phys_test::Scene scene;
  Actor plane, box;
  ASSERT_TRUE(plane.createShape(Shape(Plane(Vec(0, 0, 0), Vec(0, 1, 0)))));
  ASSERT_TRUE(box.createShape(Shape(Box(Vec(-0.5f, 2, -0.5f), Vec(0.5f, 3, 0.5f))), nullptr, false, 1));
  // The box starts with its centre at 2.5 and has five seconds to fall 2 units and come to rest.
  Step(300);
  EXPECT_NEAR(box.matrix().pos.y, 0.5f, Physics.contact_offset);
}

// --- Fatal texts ---
// The text as a death-test pattern that matches it literally.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Characters with a meaning in a regular expression get a backslash, so the dots and
    // parentheses of the messages match only themselves.
    if (std::string(".^$|()[]{}*+?\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Each statement runs in a child process that must exit with 255, so physics made in one case does
// not exist in the next. The second case fails because its only part is a point, which makes no
// actor; its scale of 3.25 shows the three printed decimals.
TEST(ActorDeathTest, FatalTexts) {
  EXPECT_EXIT(
      {
        PhysBody body;
        Actor().create(body);
      },
      testing::ExitedWithCode(255), Escaped("Attempting to create an actor without creating Physics first."));
  EXPECT_EXIT(
      {
        phys_test::Scene scene;
        PhysBody body;
        ShapeBody(body, {{Shape(Vec(1, 2, 3)), 1}});
        Actor().create(body, 1.5f, Vec(1, 2, 3.25f), false);
      },
      testing::ExitedWithCode(255),
      Escaped("Can't create actor:\nActor.create(C PhysBody &phys, Flt density, C Vec &scale, Bool kinematic);\n"
              "density = 1.500\nscale = 1.000, 2.000, 3.250\nkinematic = 0\nphys = \"\""));
  EXPECT_EXIT(
      {
        phys_test::Scene scene;
        PhysBody body;  // a mesh part without its record: loading never makes one
        body.parts.setNum(1);
        body.parts[0].type = PHYS_MESH;
        Actor().create(body);
      },
      testing::ExitedWithCode(255),
      Escaped("Can't create actor from PHYS_MESH physical body.\nPhysics Engine Used: Bullet\n"
              "Universal Data Available: No\nPhysX Data Available: No\nBullet Data Available: No\n"
              "PhysX Mesh Available: No\nPhysBody file: \"\""));
}

}  // namespace

namespace {

// Three outcomes for NaN: a shape holding one is refused and leaves the actor empty, a density
// counts as 0 and so makes a static actor, and a pose is ignored so that the old one stays.
TEST(ActorChecks, NonFiniteValuesNeverReachTheLibrary) {
  phys_test::Scene scene;
  const float nan = std::nanf("");
  Actor a;
  EXPECT_FALSE(a.createShape(Shape(Box(Vec(-0.5f), Vec(0.5f, nan, 0.5f))), nullptr, false, 1));
  EXPECT_FALSE(a.is());
  EXPECT_FALSE(a.createShape(Shape(Ball(nan, VecZero)), nullptr, false, 1));
  ASSERT_TRUE(a.createShape(Shape(Box(Vec(-0.5f), Vec(0.5f))), nullptr, false, nan));
  EXPECT_EQ(KindOf(a), STATIC) << "a NaN density counts as 0";
  a.setMatrix(Matrix(Matrix3Identity, Vec(nan, 0, 0)));
  EXPECT_TRUE(Equal(a.matrix().pos, VecZero));
}

TEST(ActorChecksDeathTest, RefusalsReportInvalidParameter) {
  // This style runs the test program anew for the child, so the variable is set before physics is
  // first created there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedEnv verify("OV_VERIFY_PHYSX", "1");
        phys_test::Scene scene;
        Actor a;
        a.createShape(Shape(Box(Vec(-0.5f), Vec(0.5f, std::nanf(""), 0.5f))));
      },
      testing::ExitedWithCode(255), "PhysX validation\\(4\\)");
}

}  // namespace
