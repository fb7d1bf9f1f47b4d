// The physics manager: the one global Physics. It starts and stops the
// backend world (through the holder Physx, physx.h), keeps the step rate and
// gravity, the collision-group and contact-report tables, the three built-in
// materials, the queue of steps and the reader/writer lock that every physics
// change (writers) and scene query (readers) takes.
//
// Lock order: a cache's lock, then the physics lock, then the PhysMesh
// registry's (loads cook and make materials under their cache's lock).
//
// Map: records of hits and reports | the manager | its global
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/math/vec.h"
#include "engine/memory/memc.h"
#include "engine/misc/read_write_lock.h"
#include "engine/physics/phys_mtrl.h"

namespace OV {

struct PhysActor;
struct Vehicle;

// --- Records of hits and reports ---

// One placed object in reports and hits; all zero for no object.
struct ActorInfo {
  bool collisions = false;  // a simulation shape
  bool dynamic = false;     // dynamic and not kinematic
  uint32_t group = 0;       // simulation filter word 0
  void* user = nullptr;
  void* obj = nullptr;
  PhysActor* actor = nullptr;

  ActorInfo& set(const PhysActor* shape);
};

struct PhysContact {
  Vec pos, normal;
  Vec force;  // impulse / simulate_dt (the impulse itself when simulate_dt is 0)
};

struct PhysHit {
  int32_t face = -1;  // source triangle; negative for shapes without faces
  float frac = 0;     // dist / ray length, 0 for a ray of length 0
  float dist = 0;
  Vec face_nrm{0, 0, 0};  // the triangle's own unit normal in world space, else nrm
  Vec pos{0, 0, 0};
  Vec nrm{0, 0, 0};
  ActorInfo info;
};

class PhysHitCallback {
 public:
  virtual ~PhysHitCallback() = default;
  virtual bool hit(PhysHit& hit) = 0;  // false stops the query
};

// --- The manager ---

class PhysicsClass {
 public:
  using StepCallback = void (*)();
  using ContactCallback = void (*)(const ActorInfo& a, const ActorInfo& b, const PhysContact* contacts, int count);
  using TriggerCallback = void (*)(const ActorInfo& trigger, const ActorInfo& other, int state);

  PhysMtrl default_material, no_bounce_material, high_friction_material;
  StepCallback step_callback = nullptr;
  bool accelerated = false;
  bool simulation_started = false, last_update_stepped = false, steps_running = false,
       previous_update_stepped = false;
  uint8_t report_contacts[32][32] = {};  // [group of the first][group of the second]
  int32_t requested_rate = 0, rate = 0;
  std::atomic<int32_t> steps_pending{0};
  int32_t steps_finished = 0;
  uint32_t group_masks[32] = {};  // bit g of mask f: group f collides with group g
  float contact_offset = 0;
  float last_simulation_time = 0, simulation_time = 0;
  float update_dt_1 = 0, update_dt = 0, update_dt_2 = 0;
  float step_time = 0, simulate_dt = 0, current_dt = 0;
  Vec gravity{0, 0, 0};
  ReadWriteLock lock;
  bool zero_friction = false;
  ContactCallback contact_callback = nullptr;
  TriggerCallback trigger_callback = nullptr;
  Memc<Vehicle*> vehicles;
  // The display's refresh rate, which a rate of 0 follows (60 when unset or 0).
  int (*display_rate)() = nullptr;

  // --- Life ---
  PhysicsClass& create(bool zero_friction);  // "Can't initialize physics." on failure
  PhysicsClass& del();                        // safe when never created and at exit
  bool created() const;                       // the scene exists
  bool hardware() const { return false; }
  bool createDefaultMaterials();

  // --- Steps ---
  // Starts a run of steps: the first step of dt simulates now on the pool,
  // `queued` more follow one per stepPending; finishSteps completes them.
  PhysicsClass& startSimulation(float dt, int queued = 0);
  void stepPending();  // at most one queued step, without waiting
  void finishSteps();
  PhysicsClass& setStepRate(int rate);

  // --- Tables and callbacks ---
  uint32_t groupMask(int group) const { return uint32_t(group) < 32u ? group_masks[group] : 0; }
  PhysicsClass& setGroupMask(int group, uint32_t mask);
  PhysicsClass& setCollide(int a, int b, bool on);  // both directions
  PhysicsClass& setReportContacts(int a, int b, bool on);
  PhysicsClass& setStepCallback(StepCallback f) { step_callback = f; return *this; }
  PhysicsClass& setContactCallback(ContactCallback f) { contact_callback = f; return *this; }
  PhysicsClass& setTriggerCallback(TriggerCallback f) { trigger_callback = f; return *this; }
  PhysicsClass& addVehicle(Vehicle* v);
  PhysicsClass& removeVehicle(Vehicle* v);

  // --- Scene queries (physics_ray.cpp) ---
  static bool ray(const Vec& start, const Vec& move, PhysHit* hit, uint32_t groups);
  static void ray(const Vec& start, const Vec& move, PhysHitCallback& callback, uint32_t groups);
  static bool actorsIgnored(const PhysActor* a, const PhysActor* b);

 private:
  void runStepUpdates();  // vehicles, the step callback, with current_dt = simulate_dt
  void fetchAndReport();  // waits for the step in flight, then the contact and trigger reports
};

// Lives for the whole process (never destroyed), so del from an exit handler
// still finds its lock.
extern PhysicsClass& Physics;

}  // namespace OV
