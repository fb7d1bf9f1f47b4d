// Rays through a Bullet world with exact tests for the shapes that have one:
// boxes, spheres, capsules, planes and cooked hulls (alone or as compound
// children) are cut in closed form, a hull by its polygons' planes (not the
// contact margin around it); other shapes go to Bullet's own per-object test. Bullet's
// convex ray test (a subsimplex cast) stops up to centimetres short of a box
// and can miss a large one from close by.
#pragma once
#include <btBulletCollisionCommon.h>

namespace OV {
namespace phys_backend {

// As btCollisionWorld::rayTest: the callback's needsCollision filters the
// broadphase's proxies and addSingleResult sees each hit (normal in world
// space) nearer than its closest fraction.
void ExactRayTest(const btCollisionWorld& world, const btVector3& from, const btVector3& to,
                  btCollisionWorld::RayResultCallback& cb);

// A cooked hull shape's planes (normal and distance, 4 floats each, outward);
// false for any other shape, a scaled copy among them.
bool HullPlanes(const btCollisionShape* shape, const float*& planes, int& count);

}  // namespace phys_backend
}  // namespace OV
