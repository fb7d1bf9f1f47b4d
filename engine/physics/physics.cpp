// The physics manager: create and delete, the default materials, the steps
// (start, pending, finish), the step rate and the tables' setters.
//
// Map: global | life | materials | steps | rate and tables
#include "engine/physics/physics.h"

#include "engine/base/exit.h"
#include "engine/misc/time.h"
#include "engine/physics/actor.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physics_callbacks.h"
#include "engine/physics/physx.h"
#include "engine/physics/vehicle.h"

namespace OV {

// --- Global ---

PhysicsClass& Physics = *new PhysicsClass;  // never destroyed: del at exit still finds its lock

namespace {
const Vec EarthGravity(0, -9.8f, 0);
}

// --- Life ---

bool PhysicsClass::created() const { return Physx.scene.load(std::memory_order_acquire) != nullptr; }

// Does nothing when a scene exists. The write lock is held across the whole setup, and the
// material calls enter it again on the same thread, so it has to allow nesting.
PhysicsClass& PhysicsClass::create(bool zero_friction_) {
  if (created()) return *this;
  lock.enterWrite();
  zero_friction = zero_friction_;
  requested_rate = rate = 60;
  step_time = 1.0f / 60;
  accelerated = false;
  bool ok = Physx.create();
  if (ok) {
    contact_offset = 0.005f;
    // The backend hears of gravity only when the stored value differs; del zeroes that value so
    // that the next create passes it to the new scene.
    if (gravity != EarthGravity) {
      gravity = EarthGravity;
      phys_backend::SetGravity(Physx.scene, gravity);
    }
    // All 32 bits set: each group starts out colliding with all groups.
    for (uint32_t& m : group_masks) m = 0xFFFFFFFF;
    for (auto& row : report_contacts)
      for (uint8_t& r : row) r = 0;
    ok = createDefaultMaterials();
  }
  if (!ok) {
    // Left before del, which empties the material cache and must do that without the physics lock
    // held.
    lock.leaveWrite();
    del();
    Exit(u"Can't initialize physics.");
  }
  lock.leaveWrite();
  return *this;
}

PhysicsClass& PhysicsClass::del() {
  const bool locked = lock.isInitialised();
  if (locked) lock.enterWrite();
  // Collects the step in flight and runs the queued ones while the actors and vehicles they touch
  // still exist.
  finishSteps();
  Actor::EmptyAll();  // before the world frees the objects they point at
  Physx.release();  // every material's backend object goes with it
  phys_backend::SetDefaultMaterial(nullptr);
  // With the physics object gone, a material's del only drops its pointer and releases nothing in
  // the backend.
  default_material.del();
  no_bounce_material.del();
  high_friction_material.del();
  gravity.zero();
  vehicles.clear();
  if (locked) lock.leaveWrite();
  // Outside the physics lock: a material load takes it under the cache's lock.
  PhysMtrlCache().del();
  return *this;
}

// --- Materials ---

bool PhysicsClass::createDefaultMaterials() {
  lock.enterWrite();
  // PhysMtrl::create resets values and combine modes, so the setters have to come after it.
  default_material.create().setBounciness(0.3f).setFrictionStatic(1.2f).setFrictionDynamic(1.0f);
  no_bounce_material.create().setBounciness(0).setBouncinessMode(PHYS_COMBINE_MULTIPLY);
  high_friction_material.create().setBounciness(0).setBouncinessMode(PHYS_COMBINE_MULTIPLY).setFrictionMode(
      PHYS_COMBINE_MAX);
  // Where a pair's friction is multiplied, the zero makes the product zero.
  if (zero_friction)
    no_bounce_material.setFrictionStatic(0).setFrictionDynamic(0).setFrictionMode(PHYS_COMBINE_MULTIPLY);
  else
    no_bounce_material.setFrictionStatic(2.5f).setFrictionDynamic(2.5f);
  high_friction_material.setFrictionStatic(12).setFrictionDynamic(12);
  phys_backend::SetDefaultMaterial(default_material.material);
  // Only the default material decides success.
  const bool ok = default_material.material != nullptr;
  lock.leaveWrite();
  return ok;
}

// --- Steps ---

void PhysicsClass::runStepUpdates() {
  // Vehicles and the callback see the length of one step in current_dt; afterwards it returns to
  // update_dt_2.
  current_dt = simulate_dt;
  for (int i = vehicles.elms() - 1; i >= 0; i--) vehicles[i]->step();
  if (step_callback) step_callback();
  current_dt = update_dt_2;
}

void PhysicsClass::fetchAndReport() {
  CpuDispatcher.fetchResults();
  if (phys_backend::World* w = Physx.scene.load()) ReportPairs(w);
}

// Submits the first step and leaves the rest to stepPending or finishSteps. With dt = 1/60 and
// queued = 2, one step starts now, two stay pending and update_dt is 3/60 = 0.05. A negative or
// NaN dt is ignored, as is a second start before finishSteps.
PhysicsClass& PhysicsClass::startSimulation(float dt, int queued) {
  lock.enterWrite();
  if (created() && !simulation_started && dt >= 0) {
    const double t0 = Time.currentTime();
    simulation_started = steps_running = true;
    simulate_dt = dt;
    update_dt = dt * float(queued + 1);
    steps_pending.store(queued > 0 ? queued : 0);
    CpuDispatcher.submitStep(Physx.scene, simulate_dt);
    simulation_time += float(Time.currentTime() - t0);
  }
  lock.leaveWrite();
  return *this;
}

void PhysicsClass::stepPending() {
  if (steps_pending.load(std::memory_order_acquire) < 1) return;  // nothing queued: no lock
  lock.enterWrite();
  // Tested again under the lock, since another thread may have taken the last pending step
  // meanwhile. When results are not ready the call leaves without waiting, and a later call tries
  // again.
  if (steps_pending.load() >= 1 && created() && CpuDispatcher.checkResults()) {
    const double t0 = Time.currentTime();
    fetchAndReport();
    // Runs between fetching one step and submitting the next, so changes made by vehicles and the
    // callback go into the next step.
    runStepUpdates();
    CpuDispatcher.submitStep(Physx.scene, simulate_dt);
    steps_pending.fetch_sub(1);
    simulation_time += float(Time.currentTime() - t0);
  }
  lock.leaveWrite();
}

// Closes the update begun by startSimulation; without one it does nothing.
void PhysicsClass::finishSteps() {
  if (!simulation_started) return;
  bool ran = false;
  if (steps_running) {
    const double t0 = Time.currentTime();
    lock.enterWrite();
    // Each round collects the step in flight and submits the next; the last one is collected after
    // the loop. With two pending, that makes two submits and three fetches.
    while (steps_pending.load() >= 1) {
      fetchAndReport();
      runStepUpdates();
      CpuDispatcher.submitStep(Physx.scene, simulate_dt);
      steps_pending.fetch_sub(1);
    }
    fetchAndReport();
    runStepUpdates();
    simulation_time += float(Time.currentTime() - t0);
    steps_finished++;
    steps_running = false;
    lock.leaveWrite();
    ran = true;
  }
  previous_update_stepped = last_update_stepped;
  // Shifts the history before the new value goes in: after updates of lengths a, b and c,
  // update_dt_1 is c and update_dt_2 is b.
  update_dt_2 = update_dt_1;
  last_update_stepped = ran;
  update_dt_1 = update_dt;
  current_dt = update_dt;
  last_simulation_time = simulation_time;
  simulation_started = false;
}

// --- Rate and tables ---

PhysicsClass& PhysicsClass::setStepRate(int new_rate) {
  if (!created()) return *this;
  // A request of 0 or less is kept as 0 and takes the display's rate, or 60 when there is no
  // display_rate or it gives nothing positive. A request of -5 on a display giving 144 sets rate
  // to 144 and step_time to about 0.0069.
  requested_rate = new_rate < 0 ? 0 : new_rate;
  int r = requested_rate;
  if (!r) r = display_rate ? display_rate() : 0;
  if (r <= 0) r = 60;
  if (r != rate) {
    rate = r;
    step_time = 1.0f / float(rate);
  }
  return *this;
}

PhysicsClass& PhysicsClass::setGroupMask(int group, uint32_t mask) {
  // The unsigned cast rejects negative groups too. Only this group's mask changes, whereas
  // setCollide updates both sides.
  if (uint32_t(group) < 32u) group_masks[group] = mask;
  return *this;
}

PhysicsClass& PhysicsClass::setCollide(int a, int b, bool on) {
  if (uint32_t(a) >= 32u || uint32_t(b) >= 32u) return *this;
  // Both masks change together to keep the pair symmetric. From full masks, switching off groups 1
  // and 3 leaves 0xFFFFFFF7 for group 1 and 0xFFFFFFFD for group 3.
  if (on) {
    group_masks[a] |= 1u << b;
    group_masks[b] |= 1u << a;
  } else {
    group_masks[a] &= ~(1u << b);
    group_masks[b] &= ~(1u << a);
  }
  return *this;
}

PhysicsClass& PhysicsClass::setReportContacts(int a, int b, bool on) {
  // Written both ways round, so a lookup may take the groups in either order.
  if (uint32_t(a) < 32u && uint32_t(b) < 32u) report_contacts[a][b] = report_contacts[b][a] = on;
  return *this;
}

// Steps call through the stored pointer, so a vehicle must be removed before it is destroyed.
PhysicsClass& PhysicsClass::addVehicle(Vehicle* v) {
  lock.enterWrite();
  vehicles.add(v);
  lock.leaveWrite();
  return *this;
}

PhysicsClass& PhysicsClass::removeVehicle(Vehicle* v) {
  lock.enterWrite();
  // Runs downwards so that a removal cannot make it skip an entry, and goes on after a match, so a
  // vehicle added twice is removed entirely.
  for (int i = vehicles.elms() - 1; i >= 0; i--)
    if (vehicles[i] == v) vehicles.remove(i, true);
  lock.leaveWrite();
  return *this;
}

}  // namespace OV
