/*
 * Joins the global Physics manager to the frame, the display and sound. Display and physics are
 * linked both ways: D hands Physics its step rate, and Physics asks D for the refresh rate.
 */
#include "engine/app/physics_binding.h"

#include "engine/app/frame_services.h"
#include "engine/mesh/enum.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"
#include "engine/render/display.h"
#include "engine/sound/sound_efx.h"

namespace OV {

void BindPhysicsServices() {
  PhysicsServices& p = Services.physics;
  p.created = [] { return Physics.created(); };
  p.create = [](bool zero_friction) { Physics.create(zero_friction); };
  p.step_pending = [] { Physics.stepPending(); };
  p.del = [] { Physics.del(); };
  p.not_on_cpu = [] { return Physics.hardware() || Physics.accelerated || !Physics.created(); };
  p.allocations = [] { return int(Physx.allocations.load()); };
  // Name and Version are called now, unlike the lambdas, and only their pointers are kept, so the
  // text must outlive Services.
  p.backend = phys_backend::Name();
  p.version = phys_backend::Version();

  Services.caches.release_enum_cache = [] { EnumCache().del(); };
  D.app.physicsStepRate = [](int rate) { Physics.setStepRate(rate); };
  // Read at each call, so a changed rate is seen; the cast drops any fraction, 59.94 becoming 59.
  Physics.display_rate = [] { return int(D.refreshRate); };
  // Any hit on any group blocks a sound.
  PhysicsRay = [](const Vec& start, const Vec& move) { return PhysicsClass::ray(start, move, nullptr, 0xFFFFFFFF); };
}

}  // namespace OV
