// Rays from eight threads while the main thread steps a scene of falling
// boxes: every query sees the static box it aims at, and (under
// ThreadSanitizer) none races with a step.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/physics/phys_mtrl.h"
#include "tests/engine/physics/physics_fixture.h"

using namespace OV;
using namespace phys_test;

TEST(PhysicsThreads, RaysDuringSteps) {
  Scene s;
  s.box(Vec(20, 0.5f, 20), At(Vec(0, -0.5f, 0)), 0, 0);
  for (int i = 0; i < 40; i++) s.box(Vec(0.3f, 0.3f, 0.3f), At(Vec(float(i % 8) - 4, 2 + float(i / 8), 0)), 1, 1);
  std::atomic<bool> stop{false};
  std::atomic<int> rays{0}, misses{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      while (!stop.load()) {
        PhysHit hit;
        // Straight down onto the ground, beside the falling boxes (group 0 only).
        if (!PhysicsClass::ray(Vec(10 + float(t), 5, 10), Vec(0, -10, 0), &hit, 1) || std::fabs(hit.pos.y) > 1e-3f)
          misses++;
        if (!PhysicsClass::ray(Vec(-10, 5, -10 + float(t)), Vec(0, -10, 0), nullptr, 1)) misses++;
        rays += 2;
      }
    });
  for (int round = 0; round < 10; round++) {
    Physics.startSimulation(1.0f / 60, 20);
    while (Physics.steps_pending.load() > 0) Physics.stepPending();
    Physics.finishSteps();
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_GT(rays.load(), 0);
  EXPECT_EQ(misses.load(), 0);
}

TEST(PhysicsThreads, AllocationsFlatOverSteps) {
  Scene s;
  s.box(Vec(20, 0.5f, 20), At(Vec(0, -0.5f, 0)), 0, 0);
  for (int i = 0; i < 20; i++) s.box(Vec(0.3f, 0.3f, 0.3f), At(Vec(float(i % 5) - 2, 0.3f, float(i / 5))), 1, 1);
  Physics.startSimulation(1.0f / 60, 60);
  Physics.finishSteps();  // settled: every pair and manifold made
  const int before = Physx.allocations.load();
  Physics.startSimulation(1.0f / 60, 9);
  Physics.finishSteps();
  EXPECT_EQ(Physx.allocations.load(), before);
}

// Physics' delete empties the material cache while a second thread loads
// materials through it: both take the cache and physics locks in one order
// (under ThreadSanitizer, whose deadlock detection reports an inversion).
TEST(PhysicsThreads, DeletesAndMaterialLoadsTakeOneLockOrder) {
  const std::string name = testing::TempDir() + "lock_order.phmt";
  {
    File f;
    ASSERT_TRUE(f.openWrite(Str(name.c_str())));
    PhysMtrlFile m;
    m.friction_static = 0.7f;
    ASSERT_TRUE(SavePhysMtrl(f, m));
  }
  const Str path(name.c_str());
  // First each order alone, so ThreadSanitizer's lock graph sees both
  // without a deadlock happening: a load on its own thread (the cache's
  // lock, then the physics lock), then the delete.
  for (int round = 0; round < 2; round++) {
    Physics.create(true);
    std::thread once([&] { EXPECT_NE(PhysMtrlCache().get(path.text(), nullptr, false), nullptr); });
    once.join();
    Physics.del();
  }
  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  std::thread loader([&] {
    while (!stop.load()) {
      if (PhysMtrlCache().get(path.text(), nullptr, false)) loads++;
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 40 || loads.load() < 20; round++) {
    Physics.create(true);
    Physics.del();
  }
  stop = true;
  loader.join();
  PhysMtrlCache().del();
  EXPECT_GE(loads.load(), 20);
}
