// Rays against static boxes and a triangle mesh of triangles and quads under
// a turned, scaled pose: the hit record, groups, zero length, the any-hit and
// callback forms, no lock when nothing can be hit, plain Bullet's triangle
// ray test on the same world (its boxes as triangles) as the peer, and closest
// hits on boxes, spheres, capsules and planes against their exact geometry.
#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/math/random.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/physics/actor.h"
#include "engine/physics/phys_cook.h"
#include "engine/physics/phys_part.h"
#include "tests/engine/physics/physics_fixture.h"

using namespace OV;
using namespace phys_test;

namespace {

// A mesh in its own frame at y = 0: a quad (0..1 x 0..1 in x and z) and a
// triangle (2,0,0) (3,0,0) (2,0,1); every face normal is (0, -1, 0) there.
const Vec MeshVtx[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {3, 0, 0}, {2, 0, 1}};
const int32_t MeshTris[] = {4, 5, 6};
const int32_t MeshQuads[] = {0, 1, 2, 3};
const Vec MeshScale(2, 1, 2);
// Local y to world +z, local z to world -y, at (0, 5, 0): the mesh stands in
// the plane z = 0, world (x, 5 - 2 local z, 0).
const Matrix MeshPose(Matrix3({1, 0, 0}, {0, 0, 1}, {0, -1, 0}), {0, 5, 0});

struct World : Scene {
  PhysActor* ground;
  PhysActor* mesh_actor;
  std::vector<PhysActor*> row;  // three boxes along x at y = 20

  World() {
    ground = box(Vec(1, 1, 1), At(Vec(0, 0, 10)));
    mesh_actor = mesh(MeshVtx, 7, MeshTris, 1, MeshQuads, 1, MeshScale, MeshPose, 2);
    for (int i = 0; i < 3; i++) row.push_back(box(Vec(0.5f, 0.5f, 0.5f), At(Vec(5.0f * float(i), 20, 0)), 0, 1));
  }
};

float Uniform(Random& r, float lo, float hi) { return lo + (hi - lo) * float(r(1u << 20)) / float(1u << 20); }

void ExpectVec(const Vec& got, const Vec& want, float eps = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

}  // namespace

TEST(PhysicsRay, HitRecordOfABoxAndOfMeshFaces) {
  World w;
  struct Case {
    const char* what;
    Vec start, move;
    uint32_t groups;
    bool hit;
    int face = -1;
    float dist = 0;
    Vec pos{0, 0, 0}, nrm{0, 0, 0}, face_nrm{0, 0, 0};
    PhysActor* World::*actor = nullptr;
  } cases[] = {
      {"box top", {0, 10, 10}, {0, -20, 0}, 1, true, -1, 9, {0, 1, 10}, {0, 1, 0}, {0, 1, 0}, &World::ground},
      {"triangle, front", {5, 4.5f, -10}, {0, 0, 20}, 4, true, 0, 10, {5, 4.5f, 0}, {0, 0, -1}, {0, 0, -1},
       &World::mesh_actor},
      // From behind the normal faces the ray; the face's own normal does not turn.
      {"triangle, back", {5, 4.5f, 10}, {0, 0, -20}, 4, true, 0, 10, {5, 4.5f, 0}, {0, 0, 1}, {0, 0, -1},
       &World::mesh_actor},
      {"quad, first half", {0.5f, 4.5f, -4}, {0, 0, 8}, 4, true, 1, 4, {0.5f, 4.5f, 0}, {0, 0, -1}, {0, 0, -1},
       &World::mesh_actor},
      {"quad, second half", {1.5f, 3.5f, -4}, {0, 0, 8}, 4, true, 2, 4, {1.5f, 3.5f, 0}, {0, 0, -1}, {0, 0, -1},
       &World::mesh_actor},
      {"mesh outside its group", {5, 4.5f, -10}, {0, 0, 20}, 1 | 2, false},
      {"too short", {0, 10, 10}, {0, -8.9f, 0}, 1, false},
      {"between the faces", {3, 4.5f, -10}, {0, 0, 20}, 4, false},
  };
  for (const Case& c : cases) {
    PhysHit hit;
    ASSERT_EQ(PhysicsClass::ray(c.start, c.move, &hit, c.groups), c.hit) << c.what;
    EXPECT_EQ(PhysicsClass::ray(c.start, c.move, nullptr, c.groups), c.hit) << c.what;
    if (!c.hit) continue;
    EXPECT_EQ(hit.face, c.face) << c.what;
    EXPECT_NEAR(hit.dist, c.dist, 1e-4f) << c.what;
    EXPECT_NEAR(hit.frac, c.dist / c.move.length(), 1e-5f) << c.what;
    ExpectVec(hit.pos, c.pos, 1e-4f);
    ExpectVec(hit.nrm, c.nrm);
    ExpectVec(hit.face_nrm, c.face_nrm);
    EXPECT_EQ(hit.info.actor, w.*(c.actor)) << c.what;
    EXPECT_TRUE(hit.info.collisions);
    EXPECT_FALSE(hit.info.dynamic);
  }
}

TEST(PhysicsRay, ZeroLengthHitsAtTheStart) {
  World w;
  PhysHit hit;
  ASSERT_TRUE(PhysicsClass::ray(Vec(0.2f, 0.3f, 10), Vec(0, 0, 0), &hit, 1));
  EXPECT_EQ(hit.frac, 0);
  EXPECT_EQ(hit.dist, 0);
  EXPECT_EQ(hit.info.actor, w.ground);
  EXPECT_TRUE(PhysicsClass::ray(Vec(0.2f, 0.3f, 10), Vec(0, 0, 0), nullptr, 1));
  EXPECT_FALSE(PhysicsClass::ray(Vec(0, 3, 10), Vec(0, 0, 0), &hit, 1));
}

TEST(PhysicsRay, NothingToHitTakesNoLock) {
  EXPECT_TRUE(ReturnsWhileWriteLocked([] {
    PhysHit hit;
    EXPECT_FALSE(PhysicsClass::ray(Vec(0, 10, 0), Vec(0, -20, 0), &hit, 0xFFFFFFFF));  // no scene
  }));
  World w;
  EXPECT_TRUE(ReturnsWhileWriteLocked([] {
    PhysHit hit;
    EXPECT_FALSE(PhysicsClass::ray(Vec(0, 10, 10), Vec(0, -20, 0), &hit, 0));
    EXPECT_FALSE(PhysicsClass::ray(Vec(0, 10, 10), Vec(0, -20, 0), nullptr, 0));
  }));
}

namespace {

struct Recorder : PhysHitCallback {
  std::map<PhysActor*, int> seen;
  int calls = 0, stop_after = 1 << 30;
  bool hit(PhysHit& h) override {
    seen[h.info.actor]++;
    return ++calls < stop_after;
  }
};

}  // namespace

TEST(PhysicsRay, CallbackSeesEveryHitOnceAndStopsAtFalse) {
  World w;
  Recorder all;
  PhysicsClass::ray(Vec(-5, 20, 0), Vec(20, 0, 0), all, 2);
  EXPECT_EQ(all.calls, 3);
  for (PhysActor* a : w.row) EXPECT_EQ(all.seen[a], 1);

  Recorder first;
  first.stop_after = 1;
  PhysicsClass::ray(Vec(-5, 20, 0), Vec(20, 0, 0), first, 2);
  EXPECT_EQ(first.calls, 1);

  Recorder none;
  PhysicsClass::ray(Vec(-5, 20, 0), Vec(20, 0, 0), none, 0);
  EXPECT_EQ(none.calls, 0);
}

TEST(PhysicsRay, ActorsIgnored) {
  Scene s;
  PhysActor* a = s.box(Vec(1, 1, 1), At(Vec(0, 0, 0)), 0, 0, false, 3);
  PhysActor* b = s.box(Vec(1, 1, 1), At(Vec(5, 0, 0)), 0, 0, false, 4);
  PhysActor* none = s.box(Vec(1, 1, 1), At(Vec(9, 0, 0)));
  EXPECT_TRUE(PhysicsClass::actorsIgnored(none, none));
  EXPECT_FALSE(PhysicsClass::actorsIgnored(a, b));
  Physx.setIgnored(3, 4, true);
  EXPECT_TRUE(PhysicsClass::actorsIgnored(a, b));
  EXPECT_FALSE(PhysicsClass::actorsIgnored(b, a));  // the matrix is not symmetric by itself
  EXPECT_FALSE(PhysicsClass::actorsIgnored(a, none));
  Physx.setIgnored(3, 4, false);
}

// --- Peer: the same world in plain Bullet ---

namespace {

// The peer's bodies, placed with Bullet's own column-major bases.
struct PeerWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  std::vector<btCollisionShape*> shapes;
  std::vector<btCollisionObject*> objects;
  std::vector<Vec> vtx{std::begin(MeshVtx), std::end(MeshVtx)};
  std::vector<int> ind{4, 5, 6, 0, 1, 3, 3, 1, 2};
  btTriangleIndexVertexArray* array = nullptr;

  void add(btCollisionShape* shape, const btTransform& t) {
    auto* o = new btCollisionObject;
    o->setCollisionShape(shape);
    o->setWorldTransform(t);
    world.addCollisionObject(o);
    shapes.push_back(shape);
    objects.push_back(o);
  }

  // A box as its twelve triangles: Bullet's triangle test is exact where its
  // convex test is not.
  std::vector<std::unique_ptr<btTriangleMesh>> box_meshes;
  void addBox(const btVector3& half, const btVector3& at) {
    auto* m = new btTriangleMesh;
    box_meshes.emplace_back(m);
    auto corner = [&](int i) {
      return btVector3(i & 1 ? half.x() : -half.x(), i & 2 ? half.y() : -half.y(), i & 4 ? half.z() : -half.z());
    };
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces) {
      m->addTriangle(corner(f[0]), corner(f[1]), corner(f[2]));
      m->addTriangle(corner(f[0]), corner(f[2]), corner(f[3]));
    }
    add(new btBvhTriangleMeshShape(m, true), btTransform(btMatrix3x3::getIdentity(), at));
  }

  PeerWorld() {
    addBox(btVector3(1, 1, 1), btVector3(0, 0, 10));
    btIndexedMesh part;
    part.m_numTriangles = 3;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(ind.data());
    part.m_triangleIndexStride = 12;
    part.m_numVertices = 7;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(vtx.data());
    part.m_vertexStride = 12;
    part.m_vertexType = PHY_FLOAT;
    array = new btTriangleIndexVertexArray;
    array->addIndexedMesh(part, PHY_INTEGER);
    auto* mesh = new btBvhTriangleMeshShape(array, true);
    mesh->setLocalScaling(btVector3(2, 1, 2));
    // Columns: local x -> (1,0,0), local y -> (0,0,1), local z -> (0,-1,0).
    add(mesh, btTransform(btMatrix3x3(1, 0, 0, 0, 0, -1, 0, 1, 0), btVector3(0, 5, 0)));
    for (int i = 0; i < 3; i++) addBox(btVector3(0.5f, 0.5f, 0.5f), btVector3(5.0f * i, 20, 0));
  }
  ~PeerWorld() {
    for (btCollisionObject* o : objects) {
      world.removeCollisionObject(o);
      delete o;
    }
    for (btCollisionShape* s : shapes) delete s;
    delete array;
  }
};

}  // namespace

TEST(PhysicsRay, EqualToPlainBulletsRayTest) {
  World w;
  PeerWorld peer;
  Random random(7, 11);
  int hits = 0;
  for (int i = 0; i < 400; i++) {
    // From anywhere around the scene, through a point near one of its objects and on past it.
    const Vec targets[] = {{0, 0, 10}, {1, 4, 0}, {5, 4, 0}, {0, 20, 0}, {5, 20, 0}, {10, 20, 0}};
    const Vec start(Uniform(random, -15, 25), Uniform(random, -10, 35), Uniform(random, -20, 20));
    const Vec near = targets[random(6)] + Vec(Uniform(random, -1.5f, 1.5f), Uniform(random, -1.5f, 1.5f),
                                              Uniform(random, -1.5f, 1.5f));
    const Vec move = (near - start) * 1.5f;
    const Vec end = start + move;
    btVector3 from(start.x, start.y, start.z), to(end.x, end.y, end.z);
    btCollisionWorld::ClosestRayResultCallback closest(from, to);
    peer.world.rayTest(from, to, closest);
    PhysHit hit;
    const bool ours = PhysicsClass::ray(start, move, &hit, 0xFFFFFFFF);
    ASSERT_EQ(ours, closest.hasHit()) << i;
    if (!ours) continue;
    hits++;
    EXPECT_NEAR(hit.frac, float(closest.m_closestHitFraction), 1e-5f) << i;
    ExpectVec(hit.pos, Vec(closest.m_hitPointWorld.x(), closest.m_hitPointWorld.y(), closest.m_hitPointWorld.z()));
    ExpectVec(hit.nrm, Vec(closest.m_hitNormalWorld.x(), closest.m_hitNormalWorld.y(), closest.m_hitNormalWorld.z()));
  }
  EXPECT_GT(hits, 40);  // the scene is hit often enough to compare
}

// --- Exact hits on convex actors ---
namespace {

Vec Unit(Vec v) {
  v.normalize();
  return v;
}

// The first t in 0..1 where start + t·move enters the box, with its normal.
bool SlabHit(const Vec& start, const Vec& move, const Box& b, double& t, Vec& n) {
  double enter = 0, leave = 1;
  int axis = -1;
  for (int i = 0; i < 3; i++) {
    const double o = start[i], d = move[i], lo = b.min[i], hi = b.max[i];
    if (d == 0) {
      if (o < lo || o > hi) return false;
      continue;
    }
    double a = (lo - o) / d, c = (hi - o) / d;
    if (a > c) std::swap(a, c);
    if (a > enter) enter = a, axis = i;
    leave = std::min(leave, c);
    if (enter > leave) return false;
  }
  if (axis < 0) return false;  // starts inside: not asked here
  t = enter;
  n = Vec(0, 0, 0);
  n[axis] = move[axis] > 0 ? -1 : 1;
  return true;
}

}  // namespace

// Many boxes of sizes from centimetres to 80 m, rays from all around: the
// closest hit is the exact entry point (within 1 mm) of the nearest box.
TEST(PhysicsRayExact, ClosestHitsOnManyBoxes) {
  Scene scene;
  Random random(3, 5);
  std::vector<Box> boxes;
  for (int i = 0; i < 300; i++) {
    const float size = i < 30 ? Uniform(random, 10, 80) : Uniform(random, 0.05f, 4);
    const Vec half(size * Uniform(random, 0.2f, 0.5f), size * Uniform(random, 0.2f, 0.5f), size * Uniform(random, 0.2f, 0.5f));
    const Vec at(Uniform(random, -150, 150), Uniform(random, -40, 40), Uniform(random, -150, 150));
    scene.box(half, At(at));
    boxes.push_back(Box(at - half, at + half));
  }
  int hits = 0, off = 0;
  float worst = 0;
  for (int i = 0; i < 4000; i++) {
    const Vec start(Uniform(random, -200, 200), Uniform(random, -60, 60), Uniform(random, -200, 200));
    const Vec end(Uniform(random, -200, 200), Uniform(random, -60, 60), Uniform(random, -200, 200));
    const Vec move = end - start;
    double best = 2;
    Vec best_n(0, 0, 0);
    bool inside = false;
    for (const Box& b : boxes) {
      inside = inside || (start.x >= b.min.x && start.x <= b.max.x && start.y >= b.min.y && start.y <= b.max.y &&
                          start.z >= b.min.z && start.z <= b.max.z);
      double t;
      Vec n;
      if (SlabHit(start, move, b, t, n) && t < best) best = t, best_n = n;
    }
    if (inside) continue;
    PhysHit hit;
    const bool ours = PhysicsClass::ray(start, move, &hit, 0xFFFFFFFF);
    ASSERT_EQ(ours, best <= 1) << i;
    if (!ours) continue;
    hits++;
    const Vec exact = start + move * float(best);
    const float miss = Dist(hit.pos, exact);
    worst = std::max(worst, miss);
    if (miss > 1e-3f || Dist(hit.nrm, best_n) > 1e-4f) off++;
  }
  EXPECT_GT(hits, 500);
  EXPECT_EQ(off, 0) << "worst " << worst << " m";
}

// Rays 0.6 m long cast down from 0.2 m above a 1000 m ground box hit its top.
TEST(PhysicsRayExact, ShortRaysNeverMissALargeBox) {
  Scene scene;
  scene.box(Vec(500, 1, 500), At(Vec(0, -1, 0)));
  Random random(9, 2);
  int missed = 0, off = 0;
  for (int i = 0; i < 2000; i++) {
    const Vec start(Uniform(random, -499, 499), 0.2f, Uniform(random, -499, 499));
    PhysHit hit;
    if (!PhysicsClass::ray(start, Vec(0, -0.6f, 0), &hit, 1)) {
      missed++;
      continue;
    }
    if (std::abs(hit.dist - 0.2f) > 1e-3f || std::abs(hit.pos.y) > 1e-3f || hit.nrm.y < 0.9999f) off++;
  }
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(off, 0);
}

// Spheres, capsules (upright and turned) and a plane made as actors: every
// hit lies on the surface within 1 mm, its normal is the surface's, and the
// ray is outside just before it.
TEST(PhysicsRayExact, SpheresCapsulesAndPlanesHitOnTheirSurface) {
  struct Case {
    const char* what;
    Shape shape;
    // Signed distance from the surface (outside > 0) and its gradient.
    float (*sdf)(const Vec& p, Vec& n);
  } cases[] = {
      {"sphere", Shape(Ball(2.5f, Vec(1, 2, 3))),
       [](const Vec& p, Vec& n) {
         n = Unit(p - Vec(1, 2, 3));
         return Dist(p, Vec(1, 2, 3)) - 2.5f;
       }},
      {"upright capsule", Shape(Capsule(0.75f, 4, Vec(-2, 1, 0), Vec(0, 1, 0))),
       [](const Vec& p, Vec& n) {
         const Vec on(-2, std::clamp(p.y, 1 - 1.25f, 1 + 1.25f), 0);
         n = Unit(p - on);
         return Dist(p, on) - 0.75f;
       }},
      {"turned capsule", Shape(Capsule(0.5f, 6, Vec(0, 0, 0), Unit(Vec(1, 1, 0)))),
       [](const Vec& p, Vec& n) {
         const Vec axis = Unit(Vec(1, 1, 0));
         const Vec on = axis * std::clamp(Dot(p, axis), -2.5f, 2.5f);
         n = Unit(p - on);
         return Dist(p, on) - 0.5f;
       }},
      {"plane", Shape(Plane(Vec(0, -1, 0), Unit(Vec(0.2f, 1, 0.1f)))),
       [](const Vec& p, Vec& n) {
         n = Unit(Vec(0.2f, 1, 0.1f));
         return Dot(p - Vec(0, -1, 0), n);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    Actor actor;
    ASSERT_TRUE(actor.createShape(c.shape, nullptr, false, 0));
    Random random(4, 4);
    int hits = 0, off = 0;
    float worst = 0, worst_angle = 0;
    for (int i = 0; i < 2000; i++) {
      const Vec start(Uniform(random, -8, 8), Uniform(random, 0, 8), Uniform(random, -8, 8));
      const Vec through(Uniform(random, -3, 3), Uniform(random, -2, 3), Uniform(random, -3, 3));
      Vec n;
      if (c.sdf(start, n) <= 0) continue;
      const Vec move = (through - start) * 2;
      PhysHit hit;
      if (!PhysicsClass::ray(start, move, &hit, 0xFFFFFFFF)) continue;
      hits++;
      const float on = std::abs(c.sdf(hit.pos, n));
      const Vec before = hit.pos - Unit(move) * 1e-3f;
      Vec unused;
      const float angle = std::acos(std::min(1.0f, Dot(hit.nrm, n)));
      worst = std::max(worst, on);
      worst_angle = std::max(worst_angle, angle);
      if (on > 1e-3f || angle > 1e-3f || c.sdf(before, unused) <= 0) off++;
    }
    EXPECT_GT(hits, 300);
    EXPECT_EQ(off, 0) << "worst " << worst << " m, " << worst_angle << " rad";
  }
}

// A cooked hull (an irregular point set) as an actor: every hit lies on its
// polygons' planes within 1 mm and the ray is outside just before it.
TEST(PhysicsRayExact, HullsHitOnTheirPolygons) {
  Scene scene;
  Random random(6, 1);
  MeshBase points;
  points.create(60, 0, 0, 0, MESH_VTX_POSITION);
  for (int i = 0; i < 60; i++) {
    Vec p(Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1));
    p.normalize();
    points.vtxPos[i] = p * Vec(3, 1.5f, 2) + Vec(1, 2, 0);
  }
  PhysPart part;
  ASSERT_TRUE(part.createConvex(points, true));
  Actor actor;
  ASSERT_TRUE(actor.createPart(part, Vec(1, 1, 1), false, 0));
  CookedHull hull;
  ASSERT_TRUE(ComputeHull(points.vtxPos, points.vtxs, hull));
  auto outside = [&](const Vec& p, Vec& n) {
    float worst = -1e30f;
    for (const CookedHull::Polygon& poly : hull.polygons) {
      const float d = Dot(poly.normal, p) - poly.d;
      if (d > worst) worst = d, n = poly.normal;
    }
    return worst;
  };
  int hits = 0, off = 0;
  float worst = 0;
  for (int i = 0; i < 2000; i++) {
    const Vec start(Uniform(random, -8, 8), Uniform(random, -6, 8), Uniform(random, -8, 8));
    const Vec through(Uniform(random, -2, 4), Uniform(random, 0.5f, 3.5f), Uniform(random, -2, 2));
    Vec n;
    if (outside(start, n) <= 0) continue;
    const Vec move = (through - start) * 2;
    PhysHit hit;
    if (!PhysicsClass::ray(start, move, &hit, 0xFFFFFFFF)) continue;
    hits++;
    const float on = std::abs(outside(hit.pos, n));
    worst = std::max(worst, on);
    if (on > 1e-3f || outside(hit.pos - Unit(move) * 1e-3f, n) <= 0) off++;
  }
  EXPECT_GT(hits, 300);
  EXPECT_EQ(off, 0) << "worst " << worst << " m";
}

// A ray that starts inside a box hits it at its start, its normal against the ray.
TEST(PhysicsRayExact, StartingInsideHitsAtTheStart) {
  Scene scene;
  scene.box(Vec(1, 1, 1), At(Vec(0, 0, 0)));
  PhysHit hit;
  ASSERT_TRUE(PhysicsClass::ray(Vec(0.2f, 0.3f, 0), Vec(4, 0, 0), &hit, 1));
  EXPECT_EQ(hit.dist, 0);
  ExpectVec(hit.pos, Vec(0.2f, 0.3f, 0));
  ExpectVec(hit.nrm, Vec(-1, 0, 0));
}
