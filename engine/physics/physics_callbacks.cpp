// What the backend calls back into: error reports, the collision filter, and
// the contact and trigger reports of each step.
//
// Map: errors | filter | reports
#include "engine/physics/physics_callbacks.h"

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/str.h"
#include "engine/file/log.h"
#include "engine/misc/time.h"
#include "engine/physics/physics.h"
#include "engine/physics/physx.h"

namespace OV {

// Both objects are shared globals; the pair walk below reports through EventCallback.
ErrorCallbackClass ErrorCallback;
EventCallbackClass EventCallback;

// --- Errors ---

void ErrorCallbackClass::reportError(int32_t code, const char* message, const char*, int) {
  // With OV_VERIFY_PHYSX set, every report except debug info ends the program, so mere warnings
  // become fatal too.
  if (EnvGet("OV_VERIFY_PHYSX") && code != PHYS_ERROR_DEBUG_INFO)
    Exit(Str("PhysX validation(") + code + "): " + message);
  if (code & PHYS_ERROR_ABORT) Exit(Str("Physx(") + code + "): " + message);
}

// --- Filter ---

uint32_t PhysicsFilterShader(bool trigger0, const PhysFilterData& d0, bool trigger1, const PhysFilterData& d1,
                             uint32_t& pair_flags) {
  // Triggers are kept before the group mask and the ignore list are looked at, so neither can
  // silence a trigger pair.
  if (trigger0 || trigger1) {
    pair_flags = PHYS_PAIR_TRIGGER_DEFAULT;
    return PHYS_FILTER_KEEP;
  }
  const uint32_t g0 = d0.word0 & 0xFF, g1 = d1.word0 & 0xFF;
  // Only the mask of the first shape's group is read. The guard avoids an undefined shift: a g1 of
  // 40 yields bit 0, which matches no mask, and the pair is suppressed.
  if (!(Physics.groupMask(int(g0)) & (g1 < 32 ? 1u << g1 : 0u))) return PHYS_FILTER_SUPPRESS;
  // A zero word1 on either side skips the ignore lookup.
  if (d0.word1 && d1.word1 && Physx.ignored(d0.word1, d1.word1)) return PHYS_FILTER_SUPPRESS;
  // Flags requested by either shape apply to the pair, on top of what the group table chooses.
  const uint32_t extra = d0.word2 | d1.word2;
  if (g0 < 32 && g1 < 32 && Physics.report_contacts[g0][g1] == 1)
    pair_flags = extra | PHYS_PAIR_SOLVE_CONTACT | PHYS_PAIR_TOUCH_FOUND | PHYS_PAIR_TOUCH_PERSISTS |
                 PHYS_PAIR_TOUCH_LOST | PHYS_PAIR_CONTACT_POINTS | PHYS_PAIR_DETECT_DISCRETE;
  else
    pair_flags = extra | PHYS_PAIR_CONTACT_DEFAULT;
  return PHYS_FILTER_KEEP;
}

// --- Reports ---

namespace {
constexpr int MaxContacts = 32;

uint32_t StatusFlag(phys_backend::PairStatus s) {
  return s == phys_backend::PAIR_FOUND      ? PHYS_PAIR_TOUCH_FOUND
         : s == phys_backend::PAIR_PERSISTS ? PHYS_PAIR_TOUCH_PERSISTS
                                            : PHYS_PAIR_TOUCH_LOST;
}

// Runs the filter again for each pair to recover its flags, then routes it: trigger pairs go out
// on found and lost only, contact pairs only when their flags ask for the current status.
void OnPair(const phys_backend::Pair& pair, void*) {
  uint32_t flags = 0;
  if (PhysicsFilterShader(pair.a->trigger, pair.a->sim, pair.b->trigger, pair.b->sim, flags) & PHYS_FILTER_SUPPRESS)
    return;
  if (pair.a->trigger || pair.b->trigger) {
    if (pair.a->trigger && pair.b->trigger) return;  // triggers do not report each other
    if (pair.status == phys_backend::PAIR_PERSISTS) return;
    EventCallback.onTrigger(pair);
    return;
  }
  if (flags & StatusFlag(pair.status)) EventCallback.onContact(pair, flags);
}

}  // namespace

void EventCallbackClass::onContact(const phys_backend::Pair& pair, uint32_t pair_flags) {
  PhysicsClass::ContactCallback callback = Physics.contact_callback;
  if (!callback) return;
  ActorInfo a, b;
  a.set(pair.a);
  b.set(pair.b);
  PhysContact contacts[MaxContacts];
  int count = 0;
  // A pair carries impulses while it touches and asked for its points; they
  // are taken from the last backwards.
  if (pair.status != phys_backend::PAIR_LOST && (pair_flags & PHYS_PAIR_CONTACT_POINTS)) {
    const float dt = Physics.simulate_dt;
    // Bounded by the stack array: with 40 points, indexes 39 down to 8 are passed on and the first
    // eight dropped.
    for (int i = pair.point_count - 1; i >= 0 && count < MaxContacts; i--) {
      const phys_backend::ContactPoint& p = pair.points[i];
      // Dividing by the step time turns an impulse into an average force: 0.5 over 0.02 s gives
      // 25. A zero step keeps the raw impulse.
      const float impulse = dt != 0 ? p.impulse / dt : p.impulse;
      contacts[count++] = {p.pos, p.normal, p.normal * impulse};
    }
  }
  // Runs even with a count of 0, as for a lost pair, so the listener still learns of the
  // separation.
  callback(a, b, contacts, count);
}

void EventCallbackClass::onTrigger(const phys_backend::Pair& pair) {
  PhysicsClass::TriggerCallback callback = Physics.trigger_callback;
  if (!callback) return;
  // Relies on exactly one side being a trigger, which OnPair ensures before calling.
  const PhysActor* trigger = pair.a->trigger ? pair.a : pair.b;
  const PhysActor* other = pair.a->trigger ? pair.b : pair.a;
  // The listener's state is 0 for found, 1 for persisting and 2 for lost; OnPair drops persisting
  // pairs, so 1 doesn't come from there.
  const int state = pair.status == phys_backend::PAIR_LOST ? 2 : pair.status == phys_backend::PAIR_FOUND ? 0 : 1;
  ActorInfo ti, oi;
  callback(ti.set(trigger), oi.set(other), state);
  if (!EnvGet("OV_PHYSX_DRAW_TRACE")) return;
  Str line("PHYSX_TRIGGER frame=");
  line += Time.frame;
  line += " contact=";
  line += int32_t(state);
  line += " trigger_y=";
  line += phys_backend::Pose(trigger).pos.y;
  line += " actor_y=";
  line += phys_backend::Pose(other).pos.y;
  LogLine(line);
}

void ReportPairs(phys_backend::World* world) {
  // Nobody listens: no walk, and the pairs that touch then count as found
  // when a callback is set.
  if (!Physics.contact_callback && !Physics.trigger_callback) {
    phys_backend::ForgetPairs(world);
    return;
  }
  phys_backend::Pairs(world, OnPair, nullptr);
}

}  // namespace OV
