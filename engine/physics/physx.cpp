// The backend holder's start and release, the ignore matrix, and the CPU
// dispatcher's pool and step job.
#include "engine/physics/physx.h"

#include <algorithm>
#include <cstring>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/physics/phys_mesh.h"
#include "engine/physics/phys_mtrl.h"
#include "engine/misc/cpu.h"
#include "engine/physics/physics_backend.h"

namespace OV {

PhysxClass& Physx = *new PhysxClass;  // never destroyed: calls at exit still find it
CpuDispatcherClass& CpuDispatcher = *new CpuDispatcherClass;

#if OV_TEST_HOOKS
void (*PhysxSceneDescHook)(phys_backend::SceneDesc& desc) = nullptr;
#endif

namespace {
bool tgs_chosen = false;  // an earlier start-up's solver choice, kept for the process
}

// --- Holder ---

PhysxClass::PhysxClass() { actor_ids.get(); }  // id 0: no ignore id

bool PhysxClass::create() {
  phys_backend::InstallAllocator();
  physics = true;

  phys_backend::SceneDesc d;
  if (const char* v = EnvGet("OV_PHYSX_TGS")) tgs_chosen = TextToInt(v) != 0;
  d.tgs = tgs_chosen;
  // Recorded and said; the library has its one sequential-impulse solver.
  if (d.tgs) LogLine("OV_PHYSX solver=TGS requested; the backend runs its sequential-impulse solver");
  CpuDispatcher.create();
  d.dispatcher = CpuDispatcher.pool.created();
#if OV_TEST_HOOKS
  if (PhysxSceneDescHook) PhysxSceneDescHook(d);
#endif
  desc = d;
  if (!phys_backend::SceneDescValid(d)) {
    release();
    return false;
  }
  phys_backend::World* w = phys_backend::CreateWorld(d);
  if (!w) {
    release();
    return false;
  }
  scene.store(w, std::memory_order_release);

  // A larger block keeps the old bytes (ids still set from before) and zero-fills the rest.
  const int old = ignore_bits.elms();
  if (old < IgnoreBytes) {
    ignore_bits.setNum(IgnoreBytes);
    std::memset(ignore_bits.data() + old, 0, size_t(IgnoreBytes - old));
  }
  return true;
}

void PhysxClass::release() {
  CpuDispatcher.wait();
  if (phys_backend::World* w = scene.exchange(nullptr, std::memory_order_acq_rel)) phys_backend::DestroyWorld(w);
  if (physics) PhysMeshReleaseBackends();  // the records keep their source data
  // Their records (built-in, cached or the caller's) keep no pointer to them.
  if (physics) phys_backend::ReleaseAllMaterials([](void* user) { static_cast<PhysMtrl*>(user)->material = nullptr; });
  physics = false;
  ignore_bits.del();
}

void PhysxClass::setIgnored(uint32_t a, uint32_t b, bool on) {
  if (a >= 1024 || b >= 1024 || ignore_bits.elms() < IgnoreBytes) return;
  uint8_t& byte = ignore_bits[int(a + (b >> 3) * 1024)];
  const uint8_t bit = uint8_t(1u << (b & 7));
  byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

// --- Dispatcher ---

int PhysxWorkerCount() {
  if (const char* v = EnvGet("OV_PHYSX_THREADS")) return std::max(TextToInt(v), 1);
  return std::max(CPU.threads - 1, 1);
}

CpuDispatcherClass& CpuDispatcherClass::create() {
  pool.waitAll();
  const int want = PhysxWorkerCount();
  if (pool.created() && pool.workers() == std::min(want, std::max(CPU.threads, 1))) return *this;
  pool.del();
  pool.create(false, want, 0, "OV.PhysX #");
  return *this;
}

void CpuDispatcherClass::ProcessStep(void* data, void* user, int) {
  auto* self = static_cast<CpuDispatcherClass*>(user);
  phys_backend::Simulate(static_cast<phys_backend::World*>(data), self->step_dt_);
  self->step_running_.store(false, std::memory_order_release);
}

void CpuDispatcherClass::submitStep(phys_backend::World* world, float dt) {
  fetchResults();
  step_dt_ = dt;
  step_running_.store(true, std::memory_order_release);
  if (!pool.created() || pool.workers() < 1) {
    ProcessStep(world, this, 0);  // a pool without workers runs the job at once
    return;
  }
  pool.enqueue(world, ProcessStep, this);
}

void CpuDispatcherClass::fetchResults() {
  if (!step_running_.load(std::memory_order_acquire)) return;
  pool.waitAll();
}

}  // namespace OV
