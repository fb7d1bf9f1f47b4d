// The vehicle step: per wheel a ray for the ground, suspension and drive;
// then sideways grip and spin; then brakes.
#include "engine/physics/vehicle.h"

#include <cmath>

#include "engine/math/matrix.h"

namespace OV {

bool VehicleCallback::hit(PhysHit& h) {
  if (!h.info.collisions || (have_hit && !(h.dist < dist))) return true;
  if (Dot(h.nrm, up) < 0.1f) return true;  // walls and undersides
  if (actor && actor->ignored(h.info)) return true;
  have_hit = true;
  dist = h.dist;
  pos = h.pos;
  nrm = h.nrm;
  return true;
}

namespace {

// v without its part along the unit normal n.
Vec OnPlane(const Vec& v, const Vec& n) { return v - n * Dot(v, n); }

}  // namespace

void Vehicle::step() {
  if (!actor.is()) return;
  const float dt = Physics.current_dt;
  if (!(dt > 0)) return;
  const Matrix M = actor.matrix();
  const Vec C = actor.massCenterWorld(), v = actor.velocity(), w = actor.angularVelocity();
  const float m = actor.mass();
  const Vec U = M.y;

  float A = 0;
  // Four wheels at 0.25 or two at 0.5 give the same total drive when all driven wheels touch the
  // ground.
  if (accel != 0) A = accel * m * (drive == 0 ? 0.25f : 0.5f) * (accel > 0 ? forward_power : backward_power);
  float B = brake != 0 ? brake * 0.5f * brake_power * dt : 0;

  Matrix3 frames[4];
  for (int i = 3; i >= 0; i--) {
    VehicleWheel& wh = wheels[i];
    const float r = wh.radius;
    const Vec P = wh.pos * M;
    Matrix3& frame = frames[i];
    frame = Matrix3(M);
    if (i < 2) frame.rotateAroundY(max_steer * steer);
    VehicleCallback cb;
    cb.actor = &actor;
    cb.up = U;
    // The ray starts half a radius above the wheel centre and ends one radius below it, so a
    // negative d is how far the ground reaches into the wheel. With radius 0.5, travel 1 and a hit
    // at 0.65, d is -0.1 and c is 0.2.
    PhysicsClass::ray(P + U * (0.5f * r), U * (-1.5f * r), cb, Physics.groupMask(actor.group()));
    float c = 0;
    const float d = cb.dist - 1.5f * r;
    if (cb.have_hit && d < 0) {
      wh.contact_pos = cb.pos;
      wh.contact_nrm = cb.nrm;
      c = std::min(-d / (travel * r), 1.0f);
      if (A != 0 && driven(i)) {
        Vec push = OnPlane(frame.z, cb.nrm);
        float len = push.length();
        if (len > 0) actor.addForce(push * (A / len));
      }
    }
    // Damping needs the last step's compression, so that field is overwritten only afterwards. A
    // wheel that has just left the ground has c = 0 and gets one pull against its last contact
    // normal.
    float F = ((c - wh.compression) * spring_damping / dt + spring * c) * m;
    actor.addForce(wh.contact_nrm * F, P);
    wh.compression = c;
  }

  const float s = 1 - v.length() * 0.125f;
  // Up to speed 8 q is 0, and by 16 it reaches -0.25, shifting grip from the impulse at G to a
  // plain velocity change. At 12, q is -0.125 and q2 is 0.125.
  const float q = s >= 0 ? 0 : std::max(s, -1.0f) * 0.25f, q2 = q + 0.25f;
  const float keep = 1 - side_grip;
  // The power makes the factor compound to keep over one second, whatever the step length.
  const float g = keep > 0 ? std::pow(keep, dt) : keep;
  for (int i = 3; i >= 0; i--) {
    VehicleWheel& wh = wheels[i];
    if (wh.compression > 0) {
      wh.spin = Dot(v, M.z) / wh.radius;
      const Vec local((i & 1) ? half_track : -half_track, 0, i < 2 ? half_track : -half_track);
      const Vec G = local * Matrix3(M) + C;
      const Vec S = frames[i].x;
      const Vec L = S * Dot(v + Cross(w, G - C), S);
      Vec c2 = L * g;
      c2.clipLength(side_limit * dt);
      actor.addVelocity(c2 * q);
      actor.addImpulse((L * (g - 1) - c2 * q2) * m, G);
    } else {
      wh.spin *= std::exp2(-0.15200312f * dt);
    }
    wh.angle += dt * wh.spin;
  }

  if (B == 0) return;
  for (int i = 3; i >= 0; i--) {
    const VehicleWheel& wh = wheels[i];
    if (wh.compression <= 0) continue;
    const Vec corner = wh.pos * M;
    Vec slide = OnPlane(v + Cross(w, corner - C), wh.contact_nrm);
    // The clip keeps a wheel's brake from exceeding its own slide. At balance 0.5 each wheel takes
    // at most a quarter of brake * brake_power * dt.
    slide.clipLength(B * (i >= 2 ? 1 - brake_balance : brake_balance));
    actor.addImpulse(-slide * m, corner);
  }
}

}  // namespace OV
