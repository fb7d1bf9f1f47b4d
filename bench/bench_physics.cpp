// Physics: rays through PhysicsClass::ray beside the library's own rayTest on
// the same world (10,000 static boxes and a 200,000-triangle mesh; the goal
// is at least 0.8x its throughput), and 1,000 falling boxes stepped through
// the manager beside a plain Bullet world of the same boxes (the goal is
// within 1.15x per step). The steps report the backend's allocations made
// after the first ten steps (the goal is none).
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"

namespace {

using namespace OV;

// Two comparisons share the global Physics world, so only one scene can exist at a time. The ray
// pair builds a RayScene on first use and sends the same rays through the engine and through
// Bullet's own world. BM_StepOurs then deletes that scene, creates its own and steps it, while
// BM_StepLibrary builds a separate Bullet world from the same BoxAt positions. Fixed seeds and
// fixed iteration counts give both sides of a pair equal work.
struct Ray {
  Vec start, move;
};

// Advances the caller's seed in place; unsigned overflow wraps, so a given seed yields the same
// sequence on each run.
uint32_t Next(uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }
// Keeps the upper 24 bits, which a float holds exactly, as a fraction from 0 to just below 1. Seed
// 17 becomes 1042201148, the fraction is about 0.243, and the range -100 to 100 gives about -51.5.
float Uniform(uint32_t& seed, float lo, float hi) { return lo + (hi - lo) * float(Next(seed) >> 8) / float(1 << 24); }

Matrix At(const Vec& p) { return Matrix(Matrix3Identity, p); }

// --- Rays ---

struct RayScene {
  std::vector<Vec> vtx;
  std::vector<int32_t> quads;
  std::vector<Ray> rays;

  RayScene() {
    Physics.create(true);
    Physics.lock.enterWrite();
    PhysFilterData group;
    // Centres lie on a 100 by 100 grid, 2 apart, at heights 1 to 5. Box 1234 lands at x -32, y 4,
    // z -76.
    for (int i = 0; i < 10000; i++)
      phys_backend::AddBox(Physx.scene, Vec(0.4f, 0.4f, 0.4f),
                           At(Vec(float(i % 100) * 2 - 100, 1 + float((i * 7) % 5), float(i / 100) * 2 - 100)), 0,
                           group, 1);
    // 317 x 317 quads: 200,978 triangles, a gentle wave 10 below the boxes.
    const int n = 318;
    // Row by row, so vertex (x, z) has index z * n + x. The mesh reaches from -110 to about 111.9
    // both ways, wider than the rays' ends at up to 108.
    for (int z = 0; z < n; z++)
      for (int x = 0; x < n; x++)
        vtx.push_back(Vec(float(x) * 0.7f - 110, -10 + 0.5f * float((x * 13 + z * 7) % 5), float(z) * 0.7f - 110));
    for (int z = 0; z + 1 < n; z++)
      for (int x = 0; x + 1 < n; x++) {
        const int a = z * n + x;
        // Corners go round the quad's edge: x 2, z 1 gives 320, 321, 639, 638.
        quads.insert(quads.end(), {a, a + 1, a + n + 1, a + n});
      }
    phys_backend::AddTriangleMesh(Physx.scene, vtx.data(), int(vtx.size()), nullptr, 0, quads.data(),
                                  int(quads.size() / 4), Vec(1, 1, 1), At(Vec(0, 0, 0)), group, 1);
    Physics.lock.leaveWrite();
    uint32_t seed = 17;
    for (int i = 0; i < 100000; i++) {
      const Vec s(Uniform(seed, -100, 100), 20, Uniform(seed, -100, 100));
      // The move is a displacement: each ray drops from 20 to -20, through the box layer and past
      // the mesh's height.
      rays.push_back({s, Vec(Uniform(seed, -8, 8), -40, Uniform(seed, -8, 8))});
    }
  }
  ~RayScene() { Physics.del(); }
};

RayScene* ray_scene = nullptr;  // made by the first ray benchmark, dropped by the steps'
// Building on demand lets either ray benchmark run alone or first.
RayScene& Rays() {
  if (!ray_scene) ray_scene = new RayScene;
  return *ray_scene;
}

void BM_RayOurs(benchmark::State& state) {
  RayScene& s = Rays();
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    const Ray& r = s.rays[i++ % s.rays.size()];
    PhysHit hit;
    hits += PhysicsClass::ray(r.start, r.move, &hit, 1);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RayOurs)->Iterations(1000000);

void BM_RayLibrary(benchmark::State& state) {
  RayScene& s = Rays();
  auto* world = static_cast<btCollisionWorld*>(phys_backend::LibraryWorld(Physx.scene));
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    const Ray& r = s.rays[i++ % s.rays.size()];
    const btVector3 from(r.start.x, r.start.y, r.start.z);
    // rayTest takes two end points, so the displacement is added to the start.
    const btVector3 to(r.start.x + r.move.x, r.start.y + r.move.y, r.start.z + r.move.z);
    // The callback keeps the closest hit so far, so each ray needs a new one.
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    world->rayTest(from, to, cb);
    hits += cb.hasHit();
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RayLibrary)->Iterations(1000000);

// --- Falling boxes ---

constexpr int Boxes = 1000;
constexpr float Dt = 1.0f / 60;

// Ten layers of 10 by 10 unit boxes with gaps of 0.1. Box 237 is at x 2.7, y 3.2, z -1.7.
Vec BoxAt(int i) { return Vec(float(i % 10) * 1.1f - 5, 1 + float(i / 100) * 1.1f, float((i / 10) % 10) * 1.1f - 5); }

void BM_StepOurs(benchmark::State& state) {
  delete ray_scene;  // the boxes take the world
  ray_scene = nullptr;
  Physics.create(true);
  Physics.lock.enterWrite();
  PhysFilterData group;
  phys_backend::AddBox(Physx.scene, Vec(50, 0.5f, 50), At(Vec(0, -0.5f, 0)), 0, group, 1);
  for (int i = 0; i < Boxes; i++) phys_backend::AddBox(Physx.scene, Vec(0.5f, 0.5f, 0.5f), At(BoxAt(i)), 1, group, 1);
  Physics.lock.leaveWrite();
  // These untimed steps let the backend's storage grow before the allocation count is taken.
  for (int i = 0; i < 10; i++) {
    Physics.startSimulation(Dt);
    Physics.finishSteps();
  }
  const int before = Physx.allocations.load();
  for (auto _ : state) {
    Physics.startSimulation(Dt);
    Physics.finishSteps();
  }
  state.counters["allocations_after_10"] = double(Physx.allocations.load() - before);
  Physics.del();
}
// The cost changes as the pile falls, so both step benchmarks time the same 300 steps after ten
// untimed ones.
BENCHMARK(BM_StepOurs)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_StepLibrary(benchmark::State& state) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.8f, 0));
  std::vector<btCollisionShape*> shapes;
  std::vector<btRigidBody*> bodies;
  auto add = [&](const btVector3& half, const Vec& p, float mass) {
    auto* shape = new btBoxShape(half);
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(
        mass, new btDefaultMotionState(btTransform(btMatrix3x3::getIdentity(), btVector3(p.x, p.y, p.z))), shape,
        inertia);
    auto* body = new btRigidBody(info);
    world.addRigidBody(body);
    shapes.push_back(shape);
    bodies.push_back(body);
  };
  add(btVector3(50, 0.5f, 50), Vec(0, -0.5f, 0), 0);
  for (int i = 0; i < Boxes; i++) add(btVector3(0.5f, 0.5f, 0.5f), BoxAt(i), 1);
  // Zero substeps makes Bullet advance once by exactly Dt, without splitting or interpolating.
  for (int i = 0; i < 10; i++) world.stepSimulation(Dt, 0);
  for (auto _ : state) world.stepSimulation(Dt, 0);
  // A body leaves the world before it is deleted, and the shapes go last because bodies point to
  // them.
  for (btRigidBody* b : bodies) {
    world.removeRigidBody(b);
    delete b->getMotionState();
    delete b;
  }
  for (btCollisionShape* s : shapes) delete s;
}
BENCHMARK(BM_StepLibrary)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
