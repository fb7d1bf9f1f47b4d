// Scene queries: the ray with a hit record (closest, or any hit without one),
// the ray that hands every hit to a callback, the hit and actor records, and
// the ignore test between two placed objects.
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"

namespace OV {

// --- Records ---

ActorInfo& ActorInfo::set(const PhysActor* shape) {
  *this = ActorInfo();
  if (!shape) return *this;
  collisions = shape->simulation;
  dynamic = shape->dynamic;
  group = shape->sim.word0;
  user = shape->user;
  obj = shape->obj;
  actor = const_cast<PhysActor*>(shape);
  return *this;
}

namespace {

void SetHit(PhysHit& out, const phys_backend::Hit& h, float length) {
  out.info.set(h.actor);
  out.face = h.face;
  out.dist = h.dist;
  out.frac = length > 0 ? h.dist / length : 0;
  out.pos = h.pos;
  out.nrm = h.nrm;
  out.face_nrm = h.nrm;
  const PhysMeshSource* mesh = h.actor ? h.actor->mesh : nullptr;
  if (h.face < 0 || !mesh || h.face >= mesh->ind.elms() / 3) return;
  const int32_t* t = &mesh->ind[3 * h.face];
  Vec p[3];
  for (int k = 0; k < 3; k++) {
    const Vec& v = mesh->vtx[t[k]];
    p[k] = Vec(v.x * mesh->scale.x, v.y * mesh->scale.y, v.z * mesh->scale.z);
  }
  Vec n = CrossN(p[1] - p[0], p[2] - p[0]);
  const Matrix pose = phys_backend::Pose(h.actor);
  out.face_nrm = n * static_cast<const Matrix3&>(pose);
}


struct AllHits {
  PhysHitCallback* callback;
  float length;

  static bool Hit(const phys_backend::Hit& h, void* user) {
    auto* self = static_cast<AllHits*>(user);
    PhysHit hit;
    SetHit(hit, h, self->length);
    return self->callback->hit(hit);
  }
};

}  // namespace

// --- Rays ---

bool PhysicsClass::ray(const Vec& start, const Vec& move, PhysHit* hit, uint32_t groups) {
  if (!groups || !Physx.scene.load(std::memory_order_acquire)) return false;  // no lock taken
  // The end is start + move itself: a direction and length taken apart and
  // multiplied back would move it by rounding.
  const float length = move.length();
  bool any = false;
  Physics.lock.enterRead();
  if (phys_backend::World* w = Physx.scene.load()) {
    if (hit) {
      phys_backend::Hit h;
      if (phys_backend::RayClosest(w, start, move, length, groups, h)) {
        SetHit(*hit, h, length);
        any = true;
      }
    } else {
      any = phys_backend::RayAny(w, start, move, length, groups);
    }
  }
  Physics.lock.leaveRead();
  return any;
}

void PhysicsClass::ray(const Vec& start, const Vec& move, PhysHitCallback& callback, uint32_t groups) {
  if (!groups || !Physx.scene.load(std::memory_order_acquire)) return;
  AllHits all{&callback, move.length()};
  Physics.lock.enterRead();
  if (phys_backend::World* w = Physx.scene.load()) phys_backend::RayAll(w, start, move, all.length, groups, AllHits::Hit, &all);
  Physics.lock.leaveRead();
}

bool PhysicsClass::actorsIgnored(const PhysActor* a, const PhysActor* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const uint32_t ia = a->sim.word1, ib = b->sim.word1;
  if (!ia || !ib) return false;
  return Physx.ignored(ia, ib);
}

}  // namespace OV
