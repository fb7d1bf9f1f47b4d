// The backend holder Physx (the world, its allocation count, the actor ignore
// matrix and ids) and the CPU dispatcher whose "OV.PhysX #" pool runs the
// steps. Both live for the whole process.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/memory/mems.h"
#include "engine/misc/id_generator.h"
#include "engine/misc/thread_pool.h"
#include "engine/physics/physics_backend.h"

namespace OV {

class PhysxClass {
 public:
  std::atomic<int32_t> allocations{0};  // live backend allocations
  bool physics = false;                 // the physics object: materials can be made
  std::atomic<phys_backend::World*> scene{nullptr};
  phys_backend::SceneDesc desc;         // as the last create made it
  Mems<uint8_t> ignore_bits;            // 1024 x 1024 bits while physics exists
  IDGenerator actor_ids;                // id 0 is taken at start: 0 means none

  PhysxClass();
  bool create();
  void release();  // the failure path and del: world, pool wait, materials, ignore bits

  static constexpr int IgnoreBytes = 131072;
  bool ignored(uint32_t a, uint32_t b) const {
    if (a >= 1024 || b >= 1024 || ignore_bits.elms() < IgnoreBytes) return false;
    return (ignore_bits[int(a + (b >> 3) * 1024)] >> (b & 7)) & 1;
  }
  void setIgnored(uint32_t a, uint32_t b, bool on);
};
extern PhysxClass& Physx;

#if OV_TEST_HOOKS
// Edits the scene description before it is checked (a test breaks one rule).
extern void (*PhysxSceneDescHook)(phys_backend::SceneDesc& desc);
#endif

class CpuDispatcherClass {
 public:
  Threads pool;

  CpuDispatcherClass& create();  // waits for queued work, then (re)starts the pool
  int getWorkerCount() const { return pool.workers(); }
  // The step job: one at a time; checkResults asks without blocking,
  // fetchResults waits.
  void submitStep(phys_backend::World* world, float dt);
  bool checkResults() const { return !step_running_.load(std::memory_order_acquire); }
  void fetchResults();
  void wait() { pool.waitAll(); }

 private:
  static void ProcessStep(void* data, void* user, int thread_index);
  std::atomic<bool> step_running_{false};
  float step_dt_ = 0;
};
extern CpuDispatcherClass& CpuDispatcher;

// Worker count for the pool: OV_PHYSX_THREADS (below 2 gives 1), else the
// processor's threads less one (at least 1).
int PhysxWorkerCount();

}  // namespace OV
