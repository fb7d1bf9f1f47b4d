// Exact ray tests in a shape's own frame, in double precision: the ray is
// o + t·d for t in 0..1 (d = to - from), the fraction of Bullet's results.
// A ray that starts inside a solid hits it at its start, its normal against
// the ray, as a scene query does in PhysX.
#include "engine/physics/physics_backend_rays.h"

#include <algorithm>
#include <cmath>

namespace OV {
namespace phys_backend {
namespace {

struct D3 {
  double x = 0, y = 0, z = 0;
  double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
D3 Of(const btVector3& v) { return {double(v.x()), double(v.y()), double(v.z())}; }
D3 operator+(const D3& a, const D3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(const D3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct LocalHit {
  double t = 2;  // beyond the ray: none yet
  D3 n;          // in the shape's frame, unit length
  void keep(double at, const D3& normal) {
    if (at < t) t = at, n = normal;
  }
  bool found() const { return t <= 1; }
};

D3 Against(const D3& d) { return d * (-1 / std::sqrt(Dot(d, d))); }

void Box(const D3& o, const D3& d, const D3& h, LocalHit& hit) {
  double enter = -1e300, leave = 1e300;
  int axis = -1;
  for (int i = 0; i < 3; i++) {
    if (d[i] == 0) {
      if (o[i] < -h[i] || o[i] > h[i]) return;
      continue;
    }
    double a = (-h[i] - o[i]) / d[i], b = (h[i] - o[i]) / d[i];
    if (a > b) std::swap(a, b);
    if (a > enter) enter = a, axis = i;
    leave = std::min(leave, b);
    if (enter > leave) return;
  }
  if (leave < 0 || enter > 1) return;
  if (enter <= 0 || axis < 0) return hit.keep(0, Against(d));
  D3 n;
  n[axis] = d[axis] > 0 ? -1 : 1;
  hit.keep(enter, n);
}

// The first t of |o + t·d - c| = r, when the ray starts outside.
void Sphere(const D3& o, const D3& d, const D3& c, double r, LocalHit& hit) {
  const D3 oc = o - c;
  const double a = Dot(d, d), b = Dot(oc, d), k = Dot(oc, oc) - r * r;
  if (k <= 0) return hit.keep(0, Against(d));
  const double disc = b * b - a * k;
  if (disc < 0 || b >= 0) return;  // missed, or moving away
  const double t = (-b - std::sqrt(disc)) / a;
  if (t <= 1) hit.keep(t, (oc + d * t) * (1 / r));
}

// Two spheres and the cylinder between them along axis k, half height h.
void Capsule(const D3& o, const D3& d, int k, double r, double h, LocalHit& hit) {
  const double along = std::clamp(o[k], -h, h);
  D3 near;
  near[k] = along;
  const D3 off = o - near;
  if (Dot(off, off) <= r * r) return hit.keep(0, Against(d));
  D3 cap;
  cap[k] = h;
  Sphere(o, d, cap, r, hit);
  cap[k] = -h;
  Sphere(o, d, cap, r, hit);
  D3 op = o, dp = d;
  op[k] = dp[k] = 0;
  const double a = Dot(dp, dp), b = Dot(op, dp), c = Dot(op, op) - r * r;
  if (a <= 0 || c <= 0 || b >= 0) return;
  const double disc = b * b - a * c;
  if (disc < 0) return;
  const double t = (-b - std::sqrt(disc)) / a;
  const double y = o[k] + t * d[k];
  if (t > 1 || y < -h || y > h) return;
  D3 n = op + dp * t;
  hit.keep(t, n * (1 / r));
}

// The solid half-space below n·x = c.
void Plane(const D3& o, const D3& d, const D3& n, double c, LocalHit& hit) {
  const double above = Dot(n, o) - c;
  if (above <= 0) return hit.keep(0, Against(d));
  const double toward = Dot(n, d);
  if (toward >= 0) return;
  const double t = above / -toward;
  if (t <= 1) hit.keep(t, n);
}

// The solid inside every plane n·x <= d.
void Polytope(const D3& o, const D3& d, const float* planes, int count, LocalHit& hit) {
  double enter = 0, leave = 1;
  int entered = -1;
  for (int i = 0; i < count; i++) {
    const float* p = planes + 4 * i;
    const D3 n{double(p[0]), double(p[1]), double(p[2])};
    const double above = Dot(n, o) - double(p[3]), toward = Dot(n, d);
    if (toward == 0) {
      if (above > 0) return;
      continue;
    }
    const double t = -above / toward;
    if (toward < 0) {
      if (t > enter) enter = t, entered = i;
    } else {
      leave = std::min(leave, t);
    }
    if (enter > leave) return;
  }
  if (entered < 0) return hit.keep(0, Against(d));  // starts inside
  const float* p = planes + 4 * entered;
  hit.keep(enter, D3{double(p[0]), double(p[1]), double(p[2])});
}

// The exact test of a shape of one of the kinds; false for any other.
bool Exact(const btCollisionShape* s, const D3& o, const D3& d, LocalHit& hit) {
  switch (s->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
      Box(o, d, Of(static_cast<const btBoxShape*>(s)->getHalfExtentsWithMargin()), hit);
      return true;
    case SPHERE_SHAPE_PROXYTYPE:
      Sphere(o, d, D3(), double(static_cast<const btSphereShape*>(s)->getRadius()), hit);
      return true;
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto* c = static_cast<const btCapsuleShape*>(s);
      Capsule(o, d, c->getUpAxis(), double(c->getRadius()), double(c->getHalfHeight()), hit);
      return true;
    }
    case STATIC_PLANE_PROXYTYPE: {
      const auto* p = static_cast<const btStaticPlaneShape*>(s);
      Plane(o, d, Of(p->getPlaneNormal()), double(p->getPlaneConstant()), hit);
      return true;
    }
    default: {
      const float* planes = nullptr;
      int count = 0;
      if (!HullPlanes(s, planes, count)) return false;
      Polytope(o, d, planes, count, hit);
      return true;
    }
  }
}

struct Ray {
  btVector3 from, to;
  btTransform from_t, to_t;
  btCollisionWorld::RayResultCallback& cb;

  void object(btCollisionObject* o, const btCollisionShape* s, const btTransform& t) {
    if (s->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
      const auto* compound = static_cast<const btCompoundShape*>(s);
      for (int i = 0; i < compound->getNumChildShapes() && cb.m_closestHitFraction > 0; i++)
        object(o, compound->getChildShape(i), t * compound->getChildTransform(i));
      return;
    }
    const D3 lo = Of(t.invXform(from)), lt = Of(t.invXform(to));
    LocalHit hit;
    if (!Exact(s, lo, lt - lo, hit)) {
      btCollisionWorld::rayTestSingle(from_t, to_t, o, s, t, cb);
      return;
    }
    if (!hit.found() || hit.t >= double(cb.m_closestHitFraction)) return;
    const btVector3 n = t.getBasis() * btVector3(btScalar(hit.n.x), btScalar(hit.n.y), btScalar(hit.n.z));
    btCollisionWorld::LocalRayResult r(o, nullptr, n, btScalar(hit.t));
    cb.addSingleResult(r, true);
  }
};

// The broadphase's walk along the ray, as Bullet's own single-ray callback.
struct Walk : btBroadphaseRayCallback {
  Ray& ray;
  explicit Walk(Ray& r) : ray(r) {
    const btVector3 dir = (r.to - r.from).normalized();
    for (int i = 0; i < 3; i++) {
      m_rayDirectionInverse[i] = dir[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / dir[i];
      m_signs[i] = m_rayDirectionInverse[i] < 0;
    }
    m_lambda_max = dir.dot(r.to - r.from);
  }
  bool process(const btBroadphaseProxy* proxy) override {
    if (ray.cb.m_closestHitFraction == 0) return false;
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (ray.cb.needsCollision(o->getBroadphaseHandle()))
      ray.object(o, o->getCollisionShape(), o->getWorldTransform());
    return true;
  }
};

}  // namespace

void ExactRayTest(const btCollisionWorld& world, const btVector3& from, const btVector3& to,
                  btCollisionWorld::RayResultCallback& cb) {
  if ((to - from).length2() == 0) return;  // no direction to walk
  Ray ray{from, to, btTransform(btMatrix3x3::getIdentity(), from), btTransform(btMatrix3x3::getIdentity(), to), cb};
  Walk walk(ray);
  const_cast<btCollisionWorld&>(world).getBroadphase()->rayTest(from, to, walk, btVector3(0, 0, 0),
                                                                 btVector3(0, 0, 0));
}

}  // namespace phys_backend
}  // namespace OV
