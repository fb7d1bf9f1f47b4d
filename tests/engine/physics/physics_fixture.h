// A physics scene for the tests: physics created for the test's scope, and
// objects placed through the backend's placement functions under the
// manager's write lock (actors come later).
#pragma once
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"

namespace phys_test {

using namespace OV;

inline Matrix At(const Vec& pos) { return Matrix(Matrix3Identity, pos); }

inline PhysFilterData Group(int g, uint32_t ignore_id = 0) {
  PhysFilterData d;
  d.word0 = uint32_t(g);
  d.word1 = ignore_id;
  return d;
}

struct Scene {
  explicit Scene(bool zero_friction = true) { Physics.create(zero_friction); }
  ~Scene() { Physics.del(); }

  phys_backend::World* world() const { return Physx.scene.load(); }

  PhysActor* box(const Vec& half, const Matrix& pose, float mass = 0, int group = 0, bool trigger = false,
                 uint32_t ignore_id = 0) {
    Physics.lock.enterWrite();
    PhysActor* a = phys_backend::AddBox(world(), half, pose, mass, Group(group, ignore_id), 1u << group, trigger);
    Physics.lock.leaveWrite();
    return a;
  }

  PhysActor* mesh(const Vec* vtx, int vtxs, const int32_t* tris, int tri_count, const int32_t* quads, int quad_count,
                  const Vec& scale, const Matrix& pose, int group = 0) {
    Physics.lock.enterWrite();
    PhysActor* a = phys_backend::AddTriangleMesh(world(), vtx, vtxs, tris, tri_count, quads, quad_count, scale, pose,
                                                 Group(group), 1u << group);
    Physics.lock.leaveWrite();
    return a;
  }

  void remove(PhysActor* a) {
    Physics.lock.enterWrite();
    phys_backend::Remove(world(), a);
    Physics.lock.leaveWrite();
  }
};

// Threads of this process whose name begins with prefix (/proc/self/task/*/comm).
inline int ThreadsNamed(const std::string& prefix) {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) n++;
  }
  closedir(dir);
  return n;
}

// At least one thread whose name begins with prefix within 2 s: a new
// pool's workers name themselves once they run.
inline bool SomeThreadNamed(const std::string& prefix) {
  for (int i = 0; i < 200; i++) {
    if (ThreadsNamed(prefix) >= 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs f while a second thread holds the manager's write lock; true when f
// returned within the limit (so it took no lock).
template <typename F>
bool ReturnsWhileWriteLocked(F f) {
  std::promise<void> locked, release;
  std::thread holder([&] {
    Physics.lock.enterWrite();
    locked.set_value();
    release.get_future().wait();
    Physics.lock.leaveWrite();
  });
  locked.get_future().wait();
  auto done = std::async(std::launch::async, f);
  const bool quick = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  release.set_value();
  holder.join();
  done.wait();
  return quick;
}

}  // namespace phys_test
