// Vehicles: an Actor on four ray-cast wheels. The physics manager runs every
// vehicle's step around each simulation step (its vehicle list); the step
// casts one ray per wheel and pushes the actor with suspension, drive,
// sideways grip and brake forces.
#pragma once
#include <cstdint>

#include "engine/math/vec.h"
#include "engine/physics/actor.h"
#include "engine/physics/physics.h"

namespace OV {

// Picks a wheel's ground: the nearest simulation hit facing up enough,
// never the vehicle itself or what it ignores.
class VehicleCallback : public PhysHitCallback {
 public:
  const Actor* actor = nullptr;
  bool have_hit = false;
  float dist = 0;
  Vec pos{0, 0, 0}, nrm{0, 0, 0}, up{0, 1, 0};

  bool hit(PhysHit& h) override;  // always true: the query goes on
};

struct VehicleWheel {
  float radius = 0.5f;
  float compression = 0;  // 0..1, the last step's
  float angle = 0, spin = 0;
  Vec pos{0, 0, 0};       // in the vehicle's frame
  Vec contact_pos{0, 0, 0}, contact_nrm{0, 0, 0};
};

struct Vehicle {
  uint8_t drive = 0;  // 0 all wheels, 1 wheels 0 and 1, 2 wheels 2 and 3
  float accel = 0, brake = 0, steer = 0;
  float forward_power = 1, backward_power = 1;
  float brake_power = 1, brake_balance = 0.5f;
  float max_steer = 0.5f;
  float side_limit = 10, side_grip = 0.9f;
  float spring = 1, spring_damping = 0.1f, travel = 1;
  float half_track = 1;
  VehicleWheel wheels[4];
  Actor actor;  // x side, y up, z forward

  void step();  // dt = the manager's current_dt
  bool driven(int wheel) const { return drive == 0 || (drive == 1 ? wheel < 2 : wheel >= 2); }
};

}  // namespace OV
