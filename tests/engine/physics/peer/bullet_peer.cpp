// Plain Bullet in a process of its own, the peer of the actor-motion test:
// the engine installs Bullet's process-wide combine callbacks, so a peer in
// its process would combine through them. Here the rules are written again:
// the default material's combine (the average of both bodies' values), and
// static friction for a contact that does not slide (below 1 cm/s before the
// solve), dynamic for one that does.
//
// Input file: "gravity_y damping adamping static dynamic restitution steps", then
// one line "x y z vx vy vz" per unit box, all dropped onto a fixed 40 x 1 x 40
// ground box whose top is at y = 0. Output: one line "x y z" per box after
// the steps of 1/60 s.
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

float static_friction = 0, dynamic_friction = 0;

btScalar AverageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getRestitution() + b->getRestitution()) * 0.5f;
}

btVector3 PointVelocity(const btCollisionObject* o, const btVector3& at) {
  const btRigidBody* b = btRigidBody::upcast(o);
  return b ? b->getVelocityInLocalPoint(at - b->getCenterOfMassPosition()) : btVector3(0, 0, 0);
}

// Every body has the same material: the average of two equal values is the value.
struct World : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  void solveConstraints(btContactSolverInfo& info) override {
    for (int i = 0; i < getDispatcher()->getNumManifolds(); i++) {
      btPersistentManifold* m = getDispatcher()->getManifoldByIndexInternal(i);
      for (int k = 0; k < m->getNumContacts(); k++) {
        btManifoldPoint& p = m->getContactPoint(k);
        btVector3 v = PointVelocity(m->getBody0(), p.getPositionWorldOnA()) -
                      PointVelocity(m->getBody1(), p.getPositionWorldOnB());
        v -= p.m_normalWorldOnB * v.dot(p.m_normalWorldOnB);
        p.m_combinedFriction = v.length() > 0.01f ? dynamic_friction : static_friction;
      }
    }
    btDiscreteDynamicsWorld::solveConstraints(info);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* in = std::fopen(argv[1], "r");
  if (!in) return 2;
  float gy, damping, adamping, restitution;
  int steps;
  if (std::fscanf(in, "%f %f %f %f %f %f %d", &gy, &damping, &adamping, &static_friction, &dynamic_friction,
                  &restitution, &steps) != 7)
    return 2;
  gCalculateCombinedRestitutionCallback = AverageRestitution;

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  World world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, gy, 0));
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  auto add = [&](const btVector3& half, const btVector3& pos, float mass) {
    shapes.emplace_back(new btBoxShape(half));
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shapes.back()->calculateLocalInertia(mass, inertia);
    btTransform t;
    t.setIdentity();
    t.setOrigin(pos);
    states.emplace_back(new btDefaultMotionState(t));
    bodies.emplace_back(
        new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(mass, states.back().get(), shapes.back().get(), inertia)));
    btRigidBody* b = bodies.back().get();
    b->setRestitution(restitution);
    if (mass > 0) b->setDamping(damping, adamping);
    world.addRigidBody(b);
    return b;
  };
  add(btVector3(20, 0.5f, 20), btVector3(0, -0.5f, 0), 0);
  float x, y, z, vx, vy, vz;
  while (std::fscanf(in, "%f %f %f %f %f %f", &x, &y, &z, &vx, &vy, &vz) == 6)
    add(btVector3(0.5f, 0.5f, 0.5f), btVector3(x, y, z), 1)->setLinearVelocity(btVector3(vx, vy, vz));
  std::fclose(in);
  for (int i = 0; i < steps; i++) world.stepSimulation(1.0f / 60, 0);
  for (size_t i = 1; i < bodies.size(); i++) {
    const btVector3& p = bodies[i]->getWorldTransform().getOrigin();
    std::printf("%.9g %.9g %.9g\n", double(p.x()), double(p.y()), double(p.z()));
  }
  for (auto& b : bodies) world.removeRigidBody(b.get());
  return 0;
}
