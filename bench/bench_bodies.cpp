// Bodies: cooking a 200,000-triangle mesh and 1,000 random hulls beside
// building the same Bullet shapes directly (the goal is within 1.3x);
// creating and deleting 10,000 box actors beside plain btRigidBody creation
// in a world (within 1.5x); 64 vehicles stepped at 60 Hz through the manager
// (reported as microseconds per vehicle step).
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <LinearMath/btConvexHullComputer.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/physics/actor.h"
#include "engine/physics/phys_cook.h"
#include "engine/physics/phys_mesh.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"
#include "engine/physics/vehicle.h"

namespace {

using namespace OV;

// Pairs of benchmarks do the same physics work twice, once through the engine and once with bare
// Bullet calls, so each pair needs identical input: Grid and RandomSets build it from fixed
// formulas and a fixed seed. The engine's cooking runs take the full route from source geometry to
// serialised bytes, back to a parsed form and on to a backend shape. Where actors or vehicles use
// the global Physics, a PhysicsScope is declared before them, so they are destroyed while it still
// exists. The vehicle run has no peer and keeps its own clock.
uint32_t Next(uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }
// Dropping the low 8 bits leaves 24, which a float holds exactly, so the fraction lies in [0, 1)
// and hi is not reached for the -1 to 1 range used here.
float Uniform(uint32_t& seed, float lo, float hi) { return lo + (hi - lo) * float(Next(seed) >> 8) / float(1 << 24); }

struct PhysicsScope {
  PhysicsScope() { Physics.create(true); }
  ~PhysicsScope() { Physics.del(); }
};

// --- Cooking ---
// 317 x 317 quads: 200,978 triangles.
void Grid(MeshBase& m) {
  // Vertices per side, one more than the quads: 318 * 318 = 101,124 vertices and 317 * 317 =
  // 100,489 quads, each later counted as two triangles.
  const int n = 318;
  m.create(n * n, 0, 0, (n - 1) * (n - 1), MESH_VTX_POSITION | MESH_QUAD_INDEX);
  // Vertices are stored row by row, so (x, z) sits at z * n + x. The remainder gives five heights
  // from 0 to 1.2, which keeps neighbouring quads from lying in one plane: x = 1, z = 0 gives 13 %
  // 5 = 3, a height of 0.9.
  for (int z = 0; z < n; z++)
    for (int x = 0; x < n; x++) m.vtxPos[z * n + x] = Vec(float(x), 0.3f * float((x * 13 + z * 7) % 5), float(z));
  int q = 0;
  // Corners go round the quad's edge, not across it; the first quad is 0, 1, 319, 318. The
  // triangle split in the Bullet run relies on this order.
  for (int z = 0; z + 1 < n; z++)
    for (int x = 0; x + 1 < n; x++) m.quadInd[q++] = VecI4(z * n + x, z * n + x + 1, (z + 1) * n + x + 1, (z + 1) * n + x);
}

void BM_CookMesh(benchmark::State& state) {
  PhysicsScope physics;
  MeshBase grid;
  Grid(grid);
  for (auto _ : state) {
    PhysMesh m;
    m.type = PHYS_MESH;
    m.cookMesh(grid, 0);
    CookedMesh cooked;
    // Reading the bytes back is part of the measured cost, since the shape is built from the
    // parsed copy and not from the mesh that was cooked.
    ReadMesh(m.cooked.data(), m.cooked.elms(), cooked);
    phys_backend::CookedShape* s = phys_backend::CreateMeshShape(cooked);
    benchmark::DoNotOptimize(s);
    // Released in every iteration, so shapes do not pile up; the release is timed too, as the
    // peer's destructor is.
    phys_backend::ReleaseShape(s);
  }
}
BENCHMARK(BM_CookMesh)->Unit(benchmark::kMillisecond);

void BM_CookMeshPlainBullet(benchmark::State& state) {
  MeshBase grid;
  Grid(grid);
  for (auto _ : state) {
    std::vector<int32_t> ind;
    ind.reserve(size_t(grid.quads) * 6);
    for (int i = 0; i < grid.quads; i++) {
      const VecI4& q = grid.quadInd[i];
      // Splits the quad along its y-w diagonal into (x, y, w) and (w, y, z), both wound the same
      // way. The first quad becomes (0, 1, 318) and (318, 1, 319).
      ind.insert(ind.end(), {q.x, q.y, q.w, q.w, q.y, q.z});
    }
    std::vector<Vec> vtx(grid.vtxPos, grid.vtxPos + grid.vtxs);
    btIndexedMesh part;
    part.m_numTriangles = int(ind.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(ind.data());
    // Three 32-bit indices per triangle; the vertex stride of 12 below likewise requires Vec to be
    // three packed floats.
    part.m_triangleIndexStride = 12;
    part.m_numVertices = int(vtx.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(vtx.data());
    part.m_vertexStride = 12;
    btTriangleIndexVertexArray array;
    array.addIndexedMesh(part, PHY_INTEGER);
    // The constructor builds the bounding volume tree, here with quantised boxes, and that is the
    // bulk of the work. Bullet keeps pointers to the index and vertex arrays instead of copying
    // them, so ind, vtx and array must outlive the shape; being declared earlier, they do.
    btBvhTriangleMeshShape shape(&array, true);
    benchmark::DoNotOptimize(&shape);
  }
}
BENCHMARK(BM_CookMeshPlainBullet)->Unit(benchmark::kMillisecond);

std::vector<std::vector<Vec>> RandomSets() {
  // The fixed seed gives both hull benchmarks the same 1,000 sets of 64 points.
  uint32_t seed = 7;
  std::vector<std::vector<Vec>> sets(1000);
  for (auto& s : sets)
    for (int i = 0; i < 64; i++) s.push_back(Vec(Uniform(seed, -1, 1), Uniform(seed, -1, 1), Uniform(seed, -1, 1)));
  return sets;
}

void BM_CookHulls(benchmark::State& state) {
  const auto sets = RandomSets();
  for (auto _ : state)
    for (const auto& s : sets) {
      CookedHull hull, back;
      Mems<uint8_t> bytes;
      // The hull is computed, written to bytes and read back before the shape is made, so
      // serialisation counts towards the engine's time.
      ComputeHull(s.data(), int(s.size()), hull);
      WriteHull(hull, bytes);
      ReadHull(bytes.data(), bytes.elms(), back);
      phys_backend::CookedShape* shape = phys_backend::CreateConvexShape(back);
      benchmark::DoNotOptimize(shape);
      phys_backend::ReleaseShape(shape);
    }
}
BENCHMARK(BM_CookHulls)->Unit(benchmark::kMillisecond);

void BM_CookHullsPlainBullet(benchmark::State& state) {
  const auto sets = RandomSets();
  for (auto _ : state)
    for (const auto& s : sets) {
      btConvexHullComputer c;
      // Points are read straight from the vectors at a 12-byte stride; the two zeros ask for no
      // shrinking of the hull.
      c.compute(&s[0].x, 12, int(s.size()), 0, 0);
      btConvexHullShape shape;
      // Passing false puts off the bounding box update, which would otherwise run for every point.
      // The single recalcLocalAabb afterwards is then required, or the shape would keep stale
      // bounds.
      for (int i = 0; i < c.vertices.size(); i++) shape.addPoint(c.vertices[i], false);
      shape.recalcLocalAabb();
      benchmark::DoNotOptimize(&shape);
    }
}
BENCHMARK(BM_CookHullsPlainBullet)->Unit(benchmark::kMillisecond);

// --- Box actors ---
void BM_BoxActors(benchmark::State& state) {
  PhysicsScope physics;
  std::vector<Actor> actors(10000);
  for (auto _ : state) {
    for (int i = 0; i < 10000; i++) {
      // Boxes one unit wide stand two apart on a 100 x 100 grid, so none touch. Actor 250 is
      // centred at x = 100, z = 4.
      Vec p(float(i % 100) * 2, 1, float(i / 100) * 2);
      actors[size_t(i)].createShape(Shape(Box(p - Vec(0.5f), p + Vec(0.5f))), nullptr, false, 1);
    }
    // Deletion starts only once all 10,000 actors exist, so both halves work on a full scene.
    for (Actor& a : actors) a.del();
  }
}
BENCHMARK(BM_BoxActors)->Unit(benchmark::kMillisecond);

void BM_BoxActorsPlainBullet(benchmark::State& state) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // The world keeps pointers to the four objects above, so they are declared first and destroyed
  // after it.
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  std::vector<btRigidBody*> bodies(10000);
  for (auto _ : state) {
    for (int i = 0; i < 10000; i++) {
      auto* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
      btVector3 inertia;
      // Bullet does not derive inertia from the mass by itself; a zero vector would leave the body
      // unable to rotate. For this unit cube of mass 1 each axis gets 1/6.
      shape->calculateLocalInertia(1, inertia);
      btTransform t;
      t.setIdentity();
      t.setOrigin(btVector3(float(i % 100) * 2, 1, float(i / 100) * 2));
      bodies[size_t(i)] = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1, new btDefaultMotionState(t), shape, inertia));
      world.addRigidBody(bodies[size_t(i)]);
    }
    for (btRigidBody* b : bodies) {
      // The body leaves the world before it is freed, because the world holds a plain pointer to
      // it. A btRigidBody does not own its motion state or shape, so both are fetched from it and
      // deleted first.
      world.removeRigidBody(b);
      delete b->getMotionState();
      delete b->getCollisionShape();
      delete b;
    }
  }
}
BENCHMARK(BM_BoxActorsPlainBullet)->Unit(benchmark::kMillisecond);

// --- Vehicles ---
void BM_Vehicles(benchmark::State& state) {
  PhysicsScope physics;
  Actor ground;
  ground.createShape(Shape(Plane(Vec(0, 0, 0), Vec(0, 1, 0))));
  std::vector<std::unique_ptr<Vehicle>> cars;
  for (int i = 0; i < 64; i++) {
    auto v = std::make_unique<Vehicle>();
    // An 8 x 8 grid, 6 apart in x and 8 in z, leaves gaps of 4 between chassis 2 wide and 4 long.
    // Car 10 is centred at (12, 1, 8).
    Vec p(float(i % 8) * 6, 1, float(i / 8) * 8);
    v->actor.createShape(Shape(Box(p - Vec(1, 0.25f, 2), p + Vec(1, 0.25f, 2))), nullptr, false, 1);
    const Vec at[4] = {{-1, -0.5f, 1.5f}, {1, -0.5f, 1.5f}, {-1, -0.5f, -1.5f}, {1, -0.5f, -1.5f}};
    for (int w = 0; w < 4; w++) v->wheels[w].pos = at[w];
    v->spring = 5;
    v->accel = 0.5f;
    // The manager is given the raw pointer; moving the unique_ptr into cars afterwards does not
    // change the vehicle's address.
    Physics.addVehicle(v.get());
    cars.push_back(std::move(v));
  }
  // step() takes no time argument, so the step length is set here to the same 1/60 that
  // startSimulation gets.
  Physics.current_dt = 1.0f / 60;
  double seconds = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    Physics.startSimulation(1.0f / 60);
    // The simulation step is finished before the clock starts, so its cost stays out of
    // us_per_vehicle_step, though the benchmark's own iteration time includes it.
    Physics.finishSteps();
    auto t0 = std::chrono::steady_clock::now();
    // The vehicles are stepped under the write lock, and taking and leaving it is counted in the
    // time.
    Physics.lock.enterWrite();
    for (auto& v : cars) v->step();
    Physics.lock.leaveWrite();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    steps += 64;
  }
  // 6,400 steps in 0.0064 s would report 1 microsecond; with no steps the result is 0 rather than
  // a division by zero.
  state.counters["us_per_vehicle_step"] = steps ? seconds * 1e6 / double(steps) : 0;
  // Vehicles are taken out of the manager before cars frees them.
  for (auto& v : cars) Physics.removeVehicle(v.get());
}
BENCHMARK(BM_Vehicles)->Unit(benchmark::kMicrosecond);

}  // namespace
