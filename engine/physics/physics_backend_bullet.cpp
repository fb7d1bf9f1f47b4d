// The physics backend on Bullet: the only file that includes its headers.
// A btDiscreteDynamicsWorld (dbvt broadphase, sequential-impulse solver) with
// the counting allocator, the group filter over PhysicsFilterShader, material
// combination through the combined friction and restitution callbacks and,
// before each solve, each contact's friction again (static or dynamic by its
// sliding), our own ray callback (triangle index, early stop, any hit) over
// exact tests for boxes, spheres, capsules and planes
// (physics_backend_rays.cpp), and the contact pairs of each step found by
// diffing the manifolds' pair sets.
//
// Bullet's broadphase keeps one ray stack per world, so queries and steps are
// serialised by the world's mutex (queries also hold the manager's read lock).
//
// Map: allocator | checks and poses | world | materials | placed objects |
//      rays | contact pairs
#include "engine/physics/physics_backend.h"
#include "engine/physics/physics_backend_rays.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "engine/physics/phys_mtrl.h"
#include "engine/physics/physics_callbacks.h"
#include "engine/physics/physx.h"

namespace OV {
namespace phys_backend {

// --- Allocator ---
namespace {

// One-shot switch for the test hook: FailNextAllocation sets it and the next allocation on either
// path takes it back through TakeFailure.
std::atomic<bool> fail_next{false};

// Formats into a stack buffer, so reporting a failed allocation needs no allocation here. The
// out-of-memory report goes first, since it names the cause before the abort report.
void AllocationFailed(size_t size) {
  char text[64];
  std::snprintf(text, sizeof(text), "allocation of %zu bytes failed", size);
  ErrorCallback.reportError(PHYS_ERROR_OUT_OF_MEMORY, text, __FILE__, __LINE__);
  // The library has no way on without the memory.
  ErrorCallback.reportError(PHYS_ERROR_ABORT, text, __FILE__, __LINE__);
}

// Reads and clears the flag in one atomic step, so when two threads allocate at once a single
// armed failure hits just one of them.
bool TakeFailure() { return fail_next.exchange(false, std::memory_order_relaxed); }

void* CountedAlloc(size_t size) {
  // A request for 0 bytes asks for 1, because malloc(0) may answer null and that would be taken
  // for running out of memory.
  void* p = TakeFailure() ? nullptr : std::malloc(size ? size : 1);
  if (!p) AllocationFailed(size);
  Physx.allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Serves both the plain and the aligned allocator, as memory from posix_memalign is also released
// with free. Null leaves before the counter drops, since no allocation was counted for it.
void CountedFree(void* p) {
  if (!p) return;
  Physx.allocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

void* CountedAlignedAlloc(size_t size, int alignment) {
  void* p = nullptr;
  // posix_memalign wants an alignment that is a multiple of the pointer size. With 8-byte pointers
  // a request for 4 is raised to 8, while 16 stays 16.
  size_t a = std::max<size_t>(size_t(alignment), sizeof(void*));
  // After a failure the content of p can't be relied on, so it is set to null for the test below.
  if (TakeFailure() || posix_memalign(&p, a, size ? size : 1) != 0) p = nullptr;
  if (!p) AllocationFailed(size);
  Physx.allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

}  // namespace

void InstallAllocator() {
  static std::once_flag once;
  // Bullet keeps its allocation functions in globals. A block must be freed by the partner of the
  // function that made it, so the switch happens once and before Bullet holds any memory. The
  // second call covers btAlignedAlloc, which CreateMaterial uses too.
  std::call_once(once, [] {
    btAlignedAllocSetCustom(CountedAlloc, CountedFree);
    btAlignedAllocSetCustomAligned(CountedAlignedAlloc, CountedFree);
  });
}

const char* Name() { return "Bullet"; }

// Bullet packs its version as major * 100 + minor: 324 gives 324 / 100 = 3 and 324 % 100 = 24, so
// "3.24". The %02d keeps the zero of a minor below 10, as in 305 to "3.05". The text is written
// once into a static buffer, so the pointer stays valid and can be shared by threads.
const char* Version() {
  static char text[16] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    int v = btGetVersion();
    std::snprintf(text, sizeof(text), "%d.%02d", v / 100, v % 100);
  });
  return text;
}

#if OV_TEST_HOOKS
void FailNextAllocation() { fail_next.store(true); }
#endif

// --- Checks and poses ---
namespace {

// False for NaN as well as for both infinities. Non-finite numbers are kept out at the entry
// points because one of them in a body would spread through the broadphase and the solver.
bool Finite(const Vec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Matrix& m) { return Finite(m.x) && Finite(m.y) && Finite(m.z) && Finite(m.pos); }

btVector3 Bt(const Vec& v) { return btVector3(v.x, v.y, v.z); }
Vec Ov(const btVector3& v) { return Vec(v.x(), v.y(), v.z()); }

// Our matrices hold their axes as rows (row vectors); Bullet's basis holds them as columns.
btTransform Bt(const Matrix& m) {
  // Normalizes a copy, because a body's basis must be a pure rotation. Scale in a pose is dropped
  // here and has to reach a shape through its own size or scale.
  Matrix3 o = m;
  o.normalize();
  // The constructor takes its numbers row by row, so listing the x parts of the three axes first
  // puts each axis into a column. With axes x = (0, 1, 0), y = (-1, 0, 0), z = (0, 0, 1) the rows
  // become (0, -1, 0), (1, 0, 0), (0, 0, 1), and column 0 is the x axis again.
  btMatrix3x3 basis(o.x.x, o.y.x, o.z.x, o.x.y, o.y.y, o.z.y, o.x.z, o.y.z, o.z.z);
  return btTransform(basis, Bt(m.pos));
}

// The way back from Bt: columns become axes. The axes come out with unit length, so a scale once
// passed to Bt does not return.
Matrix Ov(const btTransform& t) {
  const btMatrix3x3& b = t.getBasis();
  Matrix m;
  m.x = Ov(b.getColumn(0));
  m.y = Ov(b.getColumn(1));
  m.z = Ov(b.getColumn(2));
  m.pos = Ov(t.getOrigin());
  return m;
}

// The link from Bullet back to our record, set by Place and AddBody before the body enters the
// world. It is null for objects made elsewhere, such as the probe in PointTest, and the callers
// use that to tell them apart.
PhysActor* Owner(const btCollisionObject* o) { return o ? static_cast<PhysActor*>(o->getUserPointer()) : nullptr; }

}  // namespace

// A default SceneDesc is refused, because its dispatcher flag starts false and has to be set
// first. Limits are written as !(x >= 0) rather than x < 0 so that NaN, which fails every
// comparison, is refused as well.
bool SceneDescValid(const SceneDesc& d) {
  // Pointer and size go together: either null with 0 or both set. One without the other is
  // refused.
  if ((d.filter_data == nullptr) != (d.filter_data_size == 0)) return false;
  if (!d.filter_shader || d.regions < 0 || d.regions > 256 || !d.dispatcher) return false;
  if (d.contact_report_buffer == 0) return false;
  if (!(d.bounce_threshold >= 0) || !(d.friction_offset >= 0) || !(d.ccd_max_separation >= 0) ||
      !(d.solver_offset_slop >= 0))
    return false;
  if (!(d.ccd_threshold > 0) || !(d.wake_counter > 0)) return false;
  // Value 2, no structure, exists in the description but is not accepted here.
  if (d.static_structure != 0 && d.static_structure != 1) return false;  // static or dynamic AABB tree
  if (d.rebuild_rate_hint < 4) return false;
  if (d.contact_blocks > d.max_contact_blocks) return false;
  if (d.adaptive_force && d.stabilization) return false;
  if (!Finite(d.bounds_min) || !Finite(d.bounds_max)) return false;
  // The fully inverted box, from 1e37 down to -1e37, stands for empty bounds. It needs its own
  // test since it fails the ordering test below. The comparison is exact, so any other inverted
  // box is refused.
  const bool empty = d.bounds_min.x == 1e37f && d.bounds_min.y == 1e37f && d.bounds_min.z == 1e37f &&
                     d.bounds_max.x == -1e37f && d.bounds_max.y == -1e37f && d.bounds_max.z == -1e37f;
  const bool ordered = d.bounds_min.x <= d.bounds_max.x && d.bounds_min.y <= d.bounds_max.y &&
                       d.bounds_min.z <= d.bounds_max.z;
  return empty || ordered;
}

// --- World ---
namespace {

using PairKey = std::pair<const btCollisionObject*, const btCollisionObject*>;

// Bullet's pair cache asks this when two bounding boxes start to overlap, in place of its own
// group and mask test. That frees the proxy's group field to carry the query word for the rays. A
// pair refused here gets no contacts and so does not show up in Pairs.
struct GroupFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const PhysActor* a = Owner(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const PhysActor* b = Owner(static_cast<const btCollisionObject*>(p1->m_clientObject));
    if (!a || !b) return false;
    // The flag concerns pairs alone: an object with simulation off can still be hit by rays, whose
    // filter looks at the query word.
    if (!a->simulation || !b->simulation) return false;
    uint32_t flags = 0;
    // Just the suppress bit of the answer decides. What the shader leaves in flags is not used for
    // the pair.
    return !(PhysicsFilterShader(a->trigger, a->sim, b->trigger, b->sim, flags) & PHYS_FILTER_SUPPRESS);
  }
};

// Every contact's friction for the coming solve (materials).
void ChooseFriction(btDispatcher& d);

// Rays take the exact tests (the vehicle's and Bullet's own callers too);
// each solve, the friction its contacts have now.
struct SceneWorld : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  void rayTest(const btVector3& from, const btVector3& to, RayResultCallback& cb) const override {
    ExactRayTest(*this, from, to, cb);
  }
  // Bullet calls this after the contacts of the step are found and before they are solved. The
  // friction must be in the contact points before the base call, since the solver reads it from
  // there.
  void solveConstraints(btContactSolverInfo& info) override {
    ChooseFriction(*getDispatcher());
    btDiscreteDynamicsWorld::solveConstraints(info);
  }
};

}  // namespace

// Owns the Bullet objects and the placed records. The constructors depend on each other in the
// order config, dispatcher and broadphase, solver, world, and DestroyWorld takes them down from
// the world back to the config.
struct World {
  btDefaultCollisionConfiguration* config = nullptr;
  btCollisionDispatcher* dispatcher = nullptr;
  btDbvtBroadphase* broadphase = nullptr;
  btSequentialImpulseConstraintSolver* solver = nullptr;
  btDiscreteDynamicsWorld* world = nullptr;
  // The pair cache keeps a plain pointer to this member, so a World must stay at its address, and
  // the filter must live as long as Bullet's world does.
  GroupFilter filter;
  std::mutex mutex;  // steps, queries, changes and the pair walk, one at a time
  // The records this world owns. Place and AddBody append, while Remove and DestroyWorld free
  // them.
  std::vector<PhysActor*> actors;
  std::vector<PairKey> touching;  // the pairs of the last walk, sorted
  // Scratch for Pairs, refilled for each manifold. The points pointer a PairFunc receives is
  // therefore good only during that call.
  std::vector<ContactPoint> points;
};

World* CreateWorld(const SceneDesc& d) {
  if (!SceneDescValid(d)) return nullptr;
  World* w = new World;
  w->config = new btDefaultCollisionConfiguration;
  w->dispatcher = new btCollisionDispatcher(w->config);
  w->broadphase = new btDbvtBroadphase;
  w->solver = new btSequentialImpulseConstraintSolver;
  w->world = new SceneWorld(w->dispatcher, w->broadphase, w->solver, w->config);
  // Set while the world is still empty, so no pair can form before the group filter is in place.
  w->world->getPairCache()->setOverlapFilterCallback(&w->filter);
  // Bullet would otherwise start with its own default gravity of -10 along y.
  w->world->setGravity(btVector3(0, 0, 0));  // the manager gives the world its gravity
  return w;
}

namespace {

// Shapes with a user pointer are cooked shapes shared by their records.
void FreeShape(btCollisionShape* shape) {
  // Also the end of the recursion for cooked children inside a compound: they are skipped here and
  // stay alive for the other bodies that use them.
  if (!shape || shape->getUserPointer()) return;
  if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
    auto* compound = static_cast<btCompoundShape*>(shape);
    // A compound does not delete its children, so they are released first, while the compound can
    // still list them.
    for (int i = compound->getNumChildShapes() - 1; i >= 0; i--) FreeShape(compound->getChildShape(i));
  } else if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
    // Bullet's mesh shape does not own the index and vertex interface given to it. The arrays
    // behind that interface belong to PhysMeshSource and go later, in FreeActor.
    delete static_cast<btBvhTriangleMeshShape*>(shape)->getMeshInterface();
  }
  delete shape;  // a scaled mesh wrapper leaves its shared child alone
}

// With remove clear the world is already gone (it released the proxies).
void FreeActor(World* w, PhysActor* a, bool remove = true) {
  auto* body = static_cast<btRigidBody*>(a->body);
  if (remove) w->world->removeRigidBody(body);
  // Shape and motion state are fetched before the body goes, because btRigidBody deletes neither
  // and the pointers would be lost with it.
  btCollisionShape* shape = body->getCollisionShape();
  btMotionState* motion = body->getMotionState();
  delete body;
  delete motion;
  FreeShape(shape);
  // After the shape: Bullet's mesh points straight into these arrays instead of holding a copy.
  delete a->mesh;
  delete a;
}

}  // namespace

// Takes no lock, as the mutex itself dies with w. No step, query or change may be running or
// follow.
void DestroyWorld(World* w) {
  if (!w) return;
  // The world first: it lets go of every object's proxy at once, where
  // removing each object would search its lists once per object.
  delete w->world;
  for (PhysActor* a : w->actors) FreeActor(w, a, false);
  w->actors.clear();
  // The world was handed these parts and does not delete them. The config goes last because it
  // owns the memory pools the dispatcher draws from.
  delete w->solver;
  delete w->broadphase;
  delete w->dispatcher;
  delete w->config;
  delete w;
}

#if OV_TEST_HOOKS
void* LibraryWorld(World* w) { return w ? w->world : nullptr; }
#endif

void SetGravity(World* w, const Vec& g) {
  std::lock_guard<std::mutex> guard(w->mutex);
  w->world->setGravity(Bt(g));
}

void Simulate(World* w, float dt) {
  std::lock_guard<std::mutex> guard(w->mutex);
  // With 0 as the substep limit Bullet runs one step of exactly dt, without its own time
  // accumulator and interpolation. A dt of practically zero runs no step at all.
  w->world->stepSimulation(dt, 0);
}

int32_t Actors(World* w) {
  std::lock_guard<std::mutex> guard(w->mutex);
  return int32_t(w->actors.size());
}

// --- Materials ---
namespace {

// Counts calls of the five setters below, not creations or releases. Atomic, as setters may run on
// different threads.
std::atomic<int64_t> material_calls{0};
// Atomic because contact code reads it during a step, possibly on another thread than the one that
// sets it.
std::atomic<const Material*> default_material{nullptr};
std::mutex materials_mutex;
std::vector<Material*>& LiveMaterials() {
  static std::vector<Material*>* list = new std::vector<Material*>;  // outlives every user
  return *list;
}

// The object's own material if its record leads to one, else the default. The result is null when
// no default is set either, so callers must test it.
const Material* MaterialOf(const btCollisionObject* o) {
  const PhysActor* a = Owner(o);
  const Material* m = a && a->material ? a->material->material : nullptr;
  return m ? m : default_material.load(std::memory_order_acquire);
}

// Bullet calls this when it makes a contact point. It starts from the dynamic friction, and
// ChooseFriction writes the value again before the solve. When a side has no material
// ChooseFriction skips the manifold, so the 0.5 given here is what the solver sees.
btScalar CombinedFriction(const btCollisionObject* o0, const btCollisionObject* o1) {
  const Material* a = MaterialOf(o0);
  const Material* b = MaterialOf(o1);
  if (!a || !b) return 0.5f;
  return Combine(a->friction_combine, a->dynamic_friction, b->friction_combine, b->dynamic_friction);
}

// Without a material on both sides nothing bounces. Unlike friction, restitution is not chosen
// again before the solve, so a contact point keeps the value it got here.
btScalar CombinedRestitution(const btCollisionObject* o0, const btCollisionObject* o1) {
  const Material* a = MaterialOf(o0);
  const Material* b = MaterialOf(o1);
  if (!a || !b) return 0;
  return Combine(a->restitution_combine, a->restitution, b->restitution_combine, b->restitution);
}

// Relative tangential speed above which a contact slides.
constexpr btScalar SlidingSpeed = 0.01f;

// Velocity of the body's material at a world point, spin included. Bullet wants the offset from
// the centre of mass, hence the subtraction: spinning at (0, 0, 2), a point at offset (1, 0, 0)
// adds (0, 2, 0). Objects that are not rigid bodies count as at rest.
btVector3 PointVelocity(const btCollisionObject* o, const btVector3& at) {
  const btRigidBody* b = btRigidBody::upcast(o);
  return b ? b->getVelocityInLocalPoint(at - b->getCenterOfMassPosition()) : btVector3(0, 0, 0);
}

float Friction(const Material* m, bool sliding) { return sliding ? m->dynamic_friction : m->static_friction; }

// Bullet has one friction coefficient per contact: static until the contact
// slides, dynamic once it does.
void ChooseFriction(btDispatcher& d) {
  for (int i = 0, n = d.getNumManifolds(); i < n; i++) {
    btPersistentManifold* manifold = d.getManifoldByIndexInternal(i);
    const btCollisionObject* o0 = manifold->getBody0();
    const btCollisionObject* o1 = manifold->getBody1();
    const Material* a = MaterialOf(o0);
    const Material* b = MaterialOf(o1);
    // The friction from CombinedFriction stays in the points.
    if (!a || !b) continue;
    for (int k = 0; k < manifold->getNumContacts(); k++) {
      btManifoldPoint& p = manifold->getContactPoint(k);
      const btVector3& nrm = p.m_normalWorldOnB;
      btVector3 slide = PointVelocity(o0, p.getPositionWorldOnA()) - PointVelocity(o1, p.getPositionWorldOnB());
      // Removes the part along the unit normal, so approaching or separating does not count as
      // sliding. A relative velocity of (0.3, -2, 0) on the normal (0, 1, 0) leaves (0.3, 0, 0),
      // which is above the limit and so slides.
      slide -= nrm * slide.dot(nrm);
      // Compares squares to avoid the root: 0.01 * 0.01 = 0.0001, so a tangential speed of 0.3
      // with square 0.09 slides.
      const bool sliding = slide.length2() > SlidingSpeed * SlidingSpeed;
      // Both materials first pick their static or dynamic value by the same sliding state, then
      // the two are combined, so a static value is not mixed with a dynamic one.
      p.m_combinedFriction =
          Combine(a->friction_combine, Friction(a, sliding), b->friction_combine, Friction(b, sliding));
    }
  }
}

}  // namespace

float Combine(uint8_t mode_a, float a, uint8_t mode_b, float b) {
  // The stronger mode wins: average, then min, then multiply, then max.
  constexpr uint8_t rank[4] = {0, 2, 1, 3};  // by PHYS_COMBINE
  // The & 3 keeps any byte inside the four-entry table. On equal rank both sides have the same
  // mode, so it does not matter which one is taken. With 0.4 and 0.8, two multiplying sides give
  // 0.32 and two averaging sides 0.6.
  uint8_t mode = rank[mode_a & 3] >= rank[mode_b & 3] ? mode_a & 3 : mode_b & 3;
  switch (mode) {
    case PHYS_COMBINE_MULTIPLY: return a * b;
    case PHYS_COMBINE_MIN: return std::min(a, b);
    case PHYS_COMBINE_MAX: return std::max(a, b);
    default: return (a + b) * 0.5f;
  }
}

// Returned with combine modes 0 and no user pointer, which the owner fills in afterwards. The list
// entry made here is what later lets the release functions recognise the pointer.
Material* CreateMaterial(float static_friction, float dynamic_friction, float restitution) {
  // Memory from btAlignedAlloc goes through the counting allocator. That is why the release
  // functions call the destructor by hand and then btAlignedFree instead of delete.
  Material* m = new (btAlignedAlloc(sizeof(Material), 16)) Material;
  m->static_friction = static_friction;
  m->dynamic_friction = dynamic_friction;
  m->restitution = restitution;
  std::lock_guard<std::mutex> guard(materials_mutex);
  LiveMaterials().push_back(m);
  // These hooks are Bullet globals, not part of a world. Storing them again with each material
  // writes the same two functions.
  gCalculateCombinedFrictionCallback = CombinedFriction;
  gCalculateCombinedRestitutionCallback = CombinedRestitution;
  return m;
}

// The list decides whether m is still alive. A pointer no longer in it, for instance after
// ReleaseAllMaterials, is ignored without being read. Erasing under the lock also means that of
// two callers just one goes on to free it.
void ReleaseMaterial(Material* m) {
  if (!m) return;
  {
    std::lock_guard<std::mutex> guard(materials_mutex);
    std::vector<Material*>& live = LiveMaterials();
    auto at = std::find(live.begin(), live.end(), m);
    if (at == live.end()) return;
    live.erase(at);
  }
  // Before the memory goes, so MaterialOf does not hand out a released material as the default.
  if (default_material.load() == m) default_material.store(nullptr);
  m->~Material();
  btAlignedFree(m);
}

void ReleaseAllMaterials(void (*orphaned)(void* user)) {
  std::vector<Material*> live;
  {
    std::lock_guard<std::mutex> guard(materials_mutex);
    // The list is emptied under the lock, but the owners are told after it is dropped. An orphaned
    // function may therefore call ReleaseMaterial: it does not wait on a mutex held here, and it
    // finds nothing left to free.
    live.swap(LiveMaterials());
  }
  default_material.store(nullptr);
  for (Material* m : live) {
    // Told while the material still exists, since the user pointer is read from it. Materials
    // without a user pointer are freed silently.
    if (orphaned && m->user) orphaned(m->user);
    m->~Material();
    btAlignedFree(m);
  }
}

void SetDefaultMaterial(const Material* m) { default_material.store(m, std::memory_order_release); }

// The two friction setters and the friction combine mode take effect on existing contacts too,
// because ChooseFriction reads the materials before each solve.
void SetStaticFriction(Material* m, float v) { material_calls++, m->static_friction = v; }
void SetDynamicFriction(Material* m, float v) { material_calls++, m->dynamic_friction = v; }
// Reaches contact points made from now on. Points that already exist keep the restitution they
// were made with.
void SetRestitution(Material* m, float v) { material_calls++, m->restitution = v; }
void SetFrictionCombine(Material* m, uint8_t mode) { material_calls++, m->friction_combine = mode; }
void SetRestitutionCombine(Material* m, uint8_t mode) { material_calls++, m->restitution_combine = mode; }
int64_t MaterialCalls() { return material_calls.load(); }

// --- Placed objects ---
namespace {

// Shared end of AddBox and AddTriangleMesh. It takes over the shape and the mesh source, which are
// then freed with the actor. A mass of 0 makes a static body.
PhysActor* Place(World* w, btCollisionShape* shape, const Matrix& pose, float mass, const PhysFilterData& sim,
                 uint32_t query, bool trigger, PhysMeshSource* mesh) {
  btVector3 inertia(0, 0, 0);
  // Skipped for static bodies: they need no inertia, and Bullet's triangle meshes cannot compute
  // one.
  if (mass > 0) shape->calculateLocalInertia(mass, inertia);
  btRigidBody::btRigidBodyConstructionInfo info(mass, new btDefaultMotionState(Bt(pose)), shape, inertia);
  auto* body = new btRigidBody(info);
  PhysActor* a = new PhysActor;
  a->sim = sim;
  a->query = query;
  a->trigger = trigger;
  a->dynamic = mass > 0;
  a->mesh = mesh;
  a->body = body;
  // Must precede addRigidBody, which may look for overlapping pairs at once. GroupFilter would
  // find no owner for the body and refuse the pairs.
  body->setUserPointer(a);
  // Triggers still get contacts, so Pairs can report them, but the solver does not push anything
  // apart because of them.
  if (trigger) body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  // The body is built outside the lock, as nobody else can see it yet. From here on the world and
  // the actor list change together.
  std::lock_guard<std::mutex> guard(w->mutex);
  // Group and mask of the proxy: the query word for the rays (pairs go through GroupFilter).
  w->world->addRigidBody(body, int(query), -1);
  w->actors.push_back(a);
  return a;
}

// Reports an invalid operation for a null world, so placing something before the scene exists
// gives a report and null instead of a crash.
bool CheckWorld(const World* w) {
  if (w) return true;
  ErrorCallback.reportError(PHYS_ERROR_INVALID_OPERATION, "there is no physics scene", __FILE__, __LINE__);
  return false;
}

bool CheckPose(const Matrix& pose) {
  if (Finite(pose)) return true;
  ErrorCallback.reportError(PHYS_ERROR_INVALID_PARAMETER, "the pose is not finite", __FILE__, __LINE__);
  return false;
}

}  // namespace

PhysActor* AddBox(World* w, const Vec& half, const Matrix& pose, float mass, const PhysFilterData& sim,
                  uint32_t query, bool trigger) {
  if (!CheckWorld(w) || !CheckPose(pose)) return nullptr;
  // Written as !(x >= 0) so NaN is refused too. Sizes of 0 pass, and a mass of 0 means static. The
  // shape is made after the checks, so a refusal has nothing to free.
  if (!Finite(half) || !(half.x >= 0 && half.y >= 0 && half.z >= 0) || !(mass >= 0)) {
    ErrorCallback.reportError(PHYS_ERROR_INVALID_PARAMETER, "a box size or mass is negative", __FILE__, __LINE__);
    return nullptr;
  }
  return Place(w, new btBoxShape(Bt(half)), pose, mass, sim, query, trigger, nullptr);
}

// Copies vertices and indexes into a PhysMeshSource that lives as long as the actor, so the arrays
// passed in can go after the call. Faces are numbered triangles first, then two per quad: with 2
// triangles, quad 0 becomes faces 2 and 3.
PhysActor* AddTriangleMesh(World* w, const Vec* vtx, int vtxs, const int32_t* tris, int tri_count,
                           const int32_t* quads, int quad_count, const Vec& scale, const Matrix& pose,
                           const PhysFilterData& sim, uint32_t query) {
  if (!CheckWorld(w) || !CheckPose(pose)) return nullptr;
  if (vtxs <= 0 || tri_count < 0 || quad_count < 0 || tri_count + quad_count == 0 || !Finite(scale)) {
    ErrorCallback.reportError(PHYS_ERROR_INVALID_PARAMETER, "a triangle mesh without faces", __FILE__, __LINE__);
    return nullptr;
  }
  auto* src = new PhysMeshSource;
  src->scale = scale;
  src->vtx.setNumDiscard(vtxs);
  for (int i = 0; i < vtxs; i++) src->vtx[i] = vtx[i];
  // A quad makes two triangles: 2 triangles and 1 quad need 3 * (2 + 2) = 12 indexes.
  src->ind.setNumDiscard(3 * (tri_count + 2 * quad_count));
  int32_t* o = src->ind.data();
  for (int t = 0; t < 3 * tri_count; t++) *o++ = tris[t];
  for (int q = 0; q < quad_count; q++) {
    const int32_t* v = quads + 4 * q;
    // Quad (0, 1, 2, 3) becomes (0, 1, 3) and (3, 1, 2). Both halves share the edge 1-3 and keep
    // the quad's winding, so their normals face the same side.
    const int32_t split[6] = {v[0], v[1], v[3], v[3], v[1], v[2]};
    for (int32_t i : split) *o++ = i;
  }
  // Runs over the finished list, so indexes from triangles and quads are both covered, and before
  // Bullet builds its tree from the vertices they name. The unsigned comparison catches negative
  // values as well: -1 turns into 4294967295.
  for (int32_t i : src->ind)
    if (uint32_t(i) >= uint32_t(vtxs)) {
      ErrorCallback.reportError(PHYS_ERROR_INVALID_PARAMETER, "a triangle index is out of range", __FILE__, __LINE__);
      delete src;
      return nullptr;
    }
  // Describes our arrays to Bullet by pointer and byte stride. Nothing is copied, so src must not
  // be resized while the shape exists.
  btIndexedMesh part;
  part.m_numTriangles = src->ind.elms() / 3;
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(src->ind.data());
  part.m_triangleIndexStride = 3 * int(sizeof(int32_t));
  part.m_numVertices = vtxs;
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(src->vtx.data());
  part.m_vertexStride = int(sizeof(Vec));
  part.m_vertexType = PHY_FLOAT;
  auto* array = new btTriangleIndexVertexArray;
  array->addIndexedMesh(part, PHY_INTEGER);
  // The true asks for the compressed form of the bounding tree, which is built right here.
  auto* shape = new btBvhTriangleMeshShape(array, true);
  // Applied by the shape; the vertices in src stay unscaled, with the scale kept beside them.
  shape->setLocalScaling(Bt(scale));
  // The mass is 0 because a triangle mesh of this kind can only stand still in Bullet.
  return Place(w, shape, pose, 0, sim, query, false, src);
}

void Remove(World* w, PhysActor* a) {
  if (!a) return;
  std::lock_guard<std::mutex> guard(w->mutex);
  // The actor is looked up by address before anything in it is read, so one that was already
  // removed, or belongs to another world, is ignored.
  auto at = std::find(w->actors.begin(), w->actors.end(), a);
  if (at == w->actors.end()) return;
  w->actors.erase(at);
  const auto* body = static_cast<const btCollisionObject*>(a->body);
  // The pair set stores body addresses, and Pairs would read the freed body to report its pairs as
  // lost. As a result, removing an object ends its pairs without a PAIR_LOST report.
  std::erase_if(w->touching, [&](const PairKey& k) { return k.first == body || k.second == body; });
  FreeActor(w, a);
}

// Reads without the world's mutex, so the caller has to make sure no step is moving the body
// meanwhile.
Matrix Pose(const PhysActor* a) {
  const auto* body = static_cast<const btRigidBody*>(a->body);
  return Ov(body->getWorldTransform());
}

void SetPose(World* w, PhysActor* a, const Matrix& pose) {
  if (!CheckWorld(w) || !CheckPose(pose)) return;
  std::lock_guard<std::mutex> guard(w->mutex);
  auto* body = static_cast<btRigidBody*>(a->body);
  const btTransform t = Bt(pose);
  body->setWorldTransform(t);
  // The motion state has to follow, because Bullet reads a kinematic body's pose from it in each
  // step and would move the body back.
  if (btMotionState* m = body->getMotionState()) m->setWorldTransform(t);
  // A sleeping body would otherwise hang at its new place without falling.
  body->activate(true);
  // Refreshes the bounding box now, so that rays cast before the next step find the object at its
  // new place.
  w->world->updateSingleAabb(body);
}

// --- Rays ---
namespace {

// Closest shortens the ray at each hit, any ends at the first one, and all hands every hit to the
// function until it answers false.
enum RayMode : uint8_t { RAY_CLOSEST, RAY_ANY, RAY_ALL };

// Collects the results of one ray. Bullet asks needsCollision per object and passes hits to
// addSingleResult; what that returns and stores in m_closestHitFraction tells Bullet how much of
// the ray is still of interest.
struct RayCallback : btCollisionWorld::RayResultCallback {
  RayMode mode;
  uint32_t groups;
  float length;
  btVector3 from, to;
  Hit best;
  HitFunc func = nullptr;
  void* user = nullptr;
  bool stopped = false;

  RayCallback(RayMode m, uint32_t g, const btVector3& f, const btVector3& t, float l)
      : mode(m), groups(g), length(l), from(f), to(t) {
    m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;  // hulls: boxes, spheres, capsules and planes are exact
  }

  // The proxy's filter group holds the object's query word (the pair filter
  // reads our own records), so the test stays inside the broadphase's data.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    // One shared bit is enough: a query word of 8 meets groups 9 (8 + 1) but not groups 6. An
    // object whose query word is 0 is not hit by any ray.
    return !stopped && (uint32_t(proxy->m_collisionFilterGroup) & groups);
  }

  // Turns a fraction of the ray into distance and position: 0.25 on a ray of length 8 gives dist 2
  // and the point a quarter of the way along.
  Hit make(const btCollisionObject* o, btScalar fraction, const btVector3& normal, int face) const {
    Hit h;
    h.actor = Owner(o);
    h.face = face;
    h.dist = float(fraction) * length;
    h.pos = Ov(from.lerp(to, fraction));
    h.nrm = Ov(normal);
    return h;
  }

  // The closest hit is kept raw and made into a Hit once, at the end.
  btScalar closest_fraction = 1;
  btVector3 closest_normal{0, 0, 0};
  int closest_face = -1;
  Hit closest() const { return make(m_collisionObject, closest_fraction, closest_normal, closest_face); }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
    // Some tests deliver the normal in the object's own frame. It is a direction, so it is rotated
    // by the basis without adding the position.
    const btVector3 n =
        normal_in_world ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Without local shape info there is no triangle to name, and the face is -1.
    const int face = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    // Needed in all modes: hasHit, which RayClosest and RayAny ask at the end, tests this pointer.
    m_collisionObject = r.m_collisionObject;
    if (mode == RAY_CLOSEST) {
      // The stored fraction is the limit for later tests, so lowering it cuts off what lies behind
      // this hit, and what arrives afterwards is nearer.
      closest_fraction = m_closestHitFraction = r.m_hitFraction;
      closest_normal = n;
      closest_face = face;
      return r.m_hitFraction;
    }
    const Hit h = make(r.m_collisionObject, r.m_hitFraction, n, face);
    switch (mode) {
      case RAY_ANY:
        best = h;
        stopped = true;
        // A limit of 0 leaves nothing of the ray for the object being tested, while stopped makes
        // needsCollision turn down the objects still to come.
        m_closestHitFraction = 0;
        return 0;
      default:
        if (!func(h, user)) {
          stopped = true;
          m_closestHitFraction = 0;
          return 0;
        }
        // Keeps the whole ray open. Hits therefore arrive in the order the objects are visited,
        // not sorted by distance.
        return 1;  // nothing shortens: every hit reaches the function
    }
  }
};

// A ray of length 0 hits what contains its start, at the start.
struct PointCallback : btCollisionWorld::ContactResultCallback {
  uint32_t groups;
  RayMode mode;
  Vec start;
  Hit best;
  bool found = false, stopped = false;
  HitFunc func = nullptr;
  void* user = nullptr;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return !stopped && (uint32_t(proxy->m_collisionFilterGroup) & groups);
  }
  btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    if (stopped) return 0;
    Hit h;
    // The probe may be on either side of the pair. It has no user pointer, so the side with an
    // owner is the object that was hit.
    const btCollisionObject* other = w1->getCollisionObject();
    if (Owner(other) == nullptr) other = w0->getCollisionObject();
    h.actor = Owner(other);
    h.face = other->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE ? index1 : -1;
    // The query's own start is reported, not the contact point, and dist keeps its default of 0.
    h.pos = start;
    h.nrm = Ov(p.m_normalWorldOnB);
    if (mode == RAY_ALL) {
      // Called per contact point, so one object can reach the function more than once. The found
      // flag is not set in this mode, as RayAll has no result to return.
      if (!func(h, user)) stopped = true;
      return 0;
    }
    // All hits are at distance 0, so none is closer than another and the first one stands.
    if (!found) best = h;
    found = true;
    if (mode == RAY_ANY) stopped = true;
    return 0;
  }
};

// Expects the world's mutex to be held already, as the ray functions do. A tiny sphere plays the
// point; it lives on the stack and is tested against the world without being added to it.
bool PointTest(World* w, const Vec& start, uint32_t groups, RayMode mode, Hit* out, HitFunc func, void* user) {
  btSphereShape point(1e-4f);
  btCollisionObject probe;
  probe.setCollisionShape(&point);
  probe.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), Bt(start)));
  PointCallback cb;
  cb.groups = groups;
  cb.mode = mode;
  cb.start = start;
  cb.func = func;
  cb.user = user;
  w->world->contactTest(&probe, cb);
  if (out && cb.found) *out = cb.best;
  return cb.found;
}

}  // namespace

// The length must be |move|: hit distances are computed from it, and 0 or less selects the point
// test. When nothing is hit, out is left as it was.
bool RayClosest(World* w, const Vec& start, const Vec& move, float length, uint32_t groups, Hit& out) {
  std::lock_guard<std::mutex> guard(w->mutex);
  if (length <= 0) return PointTest(w, start, groups, RAY_CLOSEST, &out, nullptr, nullptr);
  const btVector3 from = Bt(start), to = Bt(start + move);
  RayCallback cb(RAY_CLOSEST, groups, from, to, length);
  w->world->rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  out = cb.closest();
  return true;
}

// Asks just whether something is in the way and ends at the first accepted hit, which need not be
// the nearest.
bool RayAny(World* w, const Vec& start, const Vec& move, float length, uint32_t groups) {
  std::lock_guard<std::mutex> guard(w->mutex);
  if (length <= 0) return PointTest(w, start, groups, RAY_ANY, nullptr, nullptr, nullptr);
  const btVector3 from = Bt(start), to = Bt(start + move);
  RayCallback cb(RAY_ANY, groups, from, to, length);
  w->world->rayTest(from, to, cb);
  return cb.hasHit();
}

// The function runs while the world's mutex is held. It must not call anything here that locks it
// again, such as another ray, Remove or ApplyImpulse: the mutex is not recursive and the thread
// would wait for itself.
void RayAll(World* w, const Vec& start, const Vec& move, float length, uint32_t groups, HitFunc func, void* user) {
  std::lock_guard<std::mutex> guard(w->mutex);
  if (length <= 0) {
    PointTest(w, start, groups, RAY_ALL, nullptr, func, user);
    return;
  }
  const btVector3 from = Bt(start), to = Bt(start + move);
  RayCallback cb(RAY_ALL, groups, from, to, length);
  cb.func = func;
  cb.user = user;
  w->world->rayTest(from, to, cb);
}

// --- Contact pairs ---

void Pairs(World* w, PairFunc func, void* user) {
  // Held through the whole walk, so the reporting function must not place, move or remove objects
  // or cast rays through this layer.
  std::lock_guard<std::mutex> guard(w->mutex);
  btDispatcher* d = w->world->getDispatcher();
  std::vector<PairKey> now;
  // Keeps the bodies in the manifold's own order, because the normals point from its second body
  // towards its first and the reported a and b must match that.
  std::vector<std::pair<PairKey, btPersistentManifold*>> manifolds;
  for (int i = 0, n = d->getNumManifolds(); i < n; i++) {
    btPersistentManifold* m = d->getManifoldByIndexInternal(i);
    // Bullet keeps manifolds for pairs whose boxes overlap without touching, and those have no
    // contacts.
    if (m->getNumContacts() <= 0) continue;
    PairKey k(m->getBody0(), m->getBody1());
    manifolds.push_back({k, m});
    // The same two bodies may appear in either order from step to step. Putting the lower address
    // first gives one key per pair.
    if (k.first > k.second) std::swap(k.first, k.second);
    now.push_back(k);
  }
  std::sort(now.begin(), now.end());
  // Two bodies can share several manifolds, which would leave the same key more than once.
  now.erase(std::unique(now.begin(), now.end()), now.end());

  for (const auto& [k, m] : manifolds) {
    PairKey sorted = k.first < k.second ? k : PairKey(k.second, k.first);
    // Looks in the set of the previous walk. If that held AB and AC and now AB and BD touch, AB
    // persists, BD is found, and AC is lost in the loop below.
    const bool was = std::binary_search(w->touching.begin(), w->touching.end(), sorted);
    w->points.clear();
    for (int p = 0; p < m->getNumContacts(); p++) {
      const btManifoldPoint& c = m->getContactPoint(p);
      w->points.push_back({Ov(c.getPositionWorldOnB()), Ov(c.m_normalWorldOnB), float(c.getAppliedImpulse())});
    }
    Pair pair{Owner(k.first), Owner(k.second), was ? PAIR_PERSISTS : PAIR_FOUND, w->points.data(),
              int(w->points.size())};
    // Runs once per manifold, so a pair with several manifolds is reported several times, each
    // with its own points.
    if (pair.a && pair.b) func(pair, user);
  }
  // Lost pairs come in address order, which can differ from the a and b of their earlier reports.
  for (const PairKey& k : w->touching) {
    if (std::binary_search(now.begin(), now.end(), k)) continue;
    Pair pair{Owner(k.first), Owner(k.second), PAIR_LOST, nullptr, 0};
    if (pair.a && pair.b) func(pair, user);
  }
  // Last, since both loops above compare against the old set.
  w->touching.swap(now);
}

void ForgetPairs(World* w) {
  std::lock_guard<std::mutex> guard(w->mutex);
  // No lost reports are made for the pairs dropped here.
  w->touching.clear();
}

// --- Rigid actors ---
namespace {

// All numbers must be finite, even those the kind does not use. An unknown kind falls out of the
// switch and is refused, so MakeShape meets known kinds alone.
bool ShapeValid(const BodyShape& s) {
  if (!Finite(s.local) || !Finite(s.half) || !Finite(s.scale) || !std::isfinite(s.r) || !std::isfinite(s.half_height))
    return false;
  switch (s.kind) {
    case BODY_BOX: return s.half.x >= 0 && s.half.y >= 0 && s.half.z >= 0;
    case BODY_SPHERE: return s.r >= 0;
    case BODY_CAPSULE: return s.r >= 0 && s.half_height >= 0;
    case BODY_PLANE: return true;
    case BODY_CONVEX:
    case BODY_MESH: return s.cooked != nullptr;
  }
  return false;
}

// Unscaled cooked shapes are returned as they are and shared; the others are new and belong to the
// body. FreeShape tells them apart by the user pointer.
btCollisionShape* MakeShape(const BodyShape& s) {
  switch (s.kind) {
    case BODY_BOX: return new btBoxShape(Bt(s.half));
    case BODY_SPHERE: return new btSphereShape(s.r);
    // Bullet takes the full height of the cylinder between the caps: half_height 0.5 and r 0.3
    // give 1, and a capsule 1.6 tall overall.
    case BODY_CAPSULE: return new btCapsuleShape(s.r, 2 * s.half_height);
    // The plane passes through the origin of its local frame, so position and tilt come from the
    // shape's local matrix.
    case BODY_PLANE: return new btStaticPlaneShape(btVector3(0, 1, 0), 0);
    case BODY_CONVEX: {
      auto* shared = static_cast<btConvexHullShape*>(LibraryShape(s.cooked));
      if (s.scale.x == 1 && s.scale.y == 1 && s.scale.z == 1) return shared;
      // Scaling the shared hull would change every body that uses it, so the scaled points go into
      // a hull of its own. The false skips the box update per point, which recalcLocalAabb does
      // once at the end.
      auto* scaled = new btConvexHullShape;
      for (int i = 0; i < shared->getNumPoints(); i++) scaled->addPoint(shared->getUnscaledPoints()[i] * Bt(s.scale), false);
      scaled->recalcLocalAabb();
      scaled->setMargin(shared->getMargin());
      return scaled;
    }
    case BODY_MESH: {
      auto* shared = static_cast<btBvhTriangleMeshShape*>(LibraryShape(s.cooked));
      if (s.scale.x == 1 && s.scale.y == 1 && s.scale.z == 1) return shared;
      // The wrapper applies the scale over the shared triangles and tree without copying them, so
      // the cooked shape has to outlive the body.
      return new btScaledBvhTriangleMeshShape(shared, Bt(s.scale));
    }
  }
  return nullptr;
}

// Compares exactly. A matrix that is off by rounding merely takes the compound route in AddBody,
// with the same placement.
bool IsIdentity(const Matrix& m) {
  return m.pos.x == 0 && m.pos.y == 0 && m.pos.z == 0 && m.x.x == 1 && m.y.y == 1 && m.z.z == 1 && m.x.y == 0 &&
         m.x.z == 0 && m.y.x == 0 && m.y.z == 0 && m.z.x == 0 && m.z.y == 0;
}

btRigidBody* BodyOf(const PhysActor* a) { return static_cast<btRigidBody*>(a->body); }

}  // namespace

PhysActor* AddBody(World* w, const BodyShape* shapes, int count, const BodyDesc& d, const Matrix& pose,
                   const PhysFilterData& sim, uint32_t query) {
  if (!CheckWorld(w) || !CheckPose(pose)) return nullptr;
  // The count is tested first, which also makes shapes[0] readable below. Everything is checked
  // before the first allocation, so a refusal leaves nothing behind.
  bool valid = count > 0 && std::isfinite(d.mass) && d.mass >= 0 && Finite(d.inertia);
  for (int i = 0; valid && i < count; i++) valid = ShapeValid(shapes[i]);
  if (!valid) {
    ErrorCallback.reportError(PHYS_ERROR_INVALID_PARAMETER, "a body's shape, mass or inertia is not valid", __FILE__,
                              __LINE__);
    return nullptr;
  }
  btCollisionShape* shape = nullptr;
  // A single shape sitting at the body's origin needs no compound around it, which saves a level
  // in each collision test.
  if (count == 1 && IsIdentity(shapes[0].local)) {
    shape = MakeShape(shapes[0]);
  } else {
    auto* compound = new btCompoundShape(true, count);
    // The local matrices pass through Bt, so scale in them is dropped; sizes come from the shape's
    // own fields.
    for (int i = 0; i < count; i++) compound->addChildShape(Bt(shapes[i].local), MakeShape(shapes[i]));
    shape = compound;
  }
  // Dynamic alone is not enough: with a mass of 0 or with kinematic set, the body gets mass 0 and
  // no inertia, and forces do not move it.
  const bool moving = d.dynamic && !d.kinematic && d.mass > 0;
  btRigidBody::btRigidBodyConstructionInfo info(moving ? d.mass : 0, new btDefaultMotionState(Bt(pose)), shape,
                                                moving ? Bt(d.inertia) : btVector3(0, 0, 0));
  auto* body = new btRigidBody(info);
  PhysActor* a = new PhysActor;
  a->sim = sim;
  a->query = query;
  a->dynamic = moving;
  a->body = body;
  body->setUserPointer(a);
  // Kinematic counts just together with dynamic. Sleep is turned off because Bullet stops taking
  // over the pose of a sleeping kinematic body.
  if (d.dynamic && d.kinematic) {
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setActivationState(DISABLE_DEACTIVATION);
  }
  std::lock_guard<std::mutex> guard(w->mutex);
  w->world->addRigidBody(body, int(query), -1);
  w->actors.push_back(a);
  return a;
}

Vec LinearVelocity(const PhysActor* a) { return Ov(BodyOf(a)->getLinearVelocity()); }
Vec AngularVelocity(const PhysActor* a) { return Ov(BodyOf(a)->getAngularVelocity()); }

void AddLinearVelocity(World* w, PhysActor* a, const Vec& v) {
  // Non-finite values are dropped without a report, before they can reach the solver.
  if (!Finite(v)) return;
  std::lock_guard<std::mutex> guard(w->mutex);
  btRigidBody* b = BodyOf(a);
  b->setLinearVelocity(b->getLinearVelocity() + Bt(v));
  // A sleeping body would keep the new velocity without moving.
  b->activate(true);
}

void ApplyImpulse(World* w, PhysActor* a, const Vec& impulse, const Vec& world_pos) {
  if (!Finite(impulse) || !Finite(world_pos)) return;
  std::lock_guard<std::mutex> guard(w->mutex);
  btRigidBody* b = BodyOf(a);
  // Bullet wants the arm from the centre of mass. With the centre at (2, 1, 0), a push of (0, 5,
  // 0) at (3, 1, 0) has the arm (1, 0, 0) and adds the turning impulse (0, 0, 5).
  b->applyImpulse(Bt(impulse), Bt(world_pos) - b->getCenterOfMassPosition());
  b->activate(true);
}

bool Kinematic(const PhysActor* a) { return BodyOf(a)->isKinematicObject(); }

// Expects a body that was made dynamic. Mass and inertia are wiped when switching on, so the
// caller keeps them and passes them again to switch off.
void SetKinematic(World* w, PhysActor* a, bool on, float mass, const Vec& inertia) {
  std::lock_guard<std::mutex> guard(w->mutex);
  btRigidBody* b = BodyOf(a);
  // Re-added so the world files it again as moving or not.
  w->world->removeRigidBody(b);
  if (on) {
    b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    b->setMassProps(0, btVector3(0, 0, 0));
    // Cleared so that the old motion neither drags on touching bodies nor returns when the body is
    // released again.
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    b->setCcdMotionThreshold(0);
    b->setActivationState(DISABLE_DEACTIVATION);
  } else {
    b->setCollisionFlags(b->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    b->setMassProps(mass, Bt(inertia));
    // setMassProps changes the inertia in the body's own frame; the world tensor the solver uses
    // has to be derived again from it and the orientation.
    b->updateInertiaTensor();
    // The plain setter is ignored while the state is DISABLE_DEACTIVATION, so it takes the forced
    // one to allow sleep again.
    b->forceActivationState(ACTIVE_TAG);
    b->activate(true);
  }
  a->dynamic = !on && mass > 0;
  // Comes after flags and mass are settled: Bullet sorts the body by them, and hands a moving body
  // the world's gravity, which it stores as a force scaled by the mass.
  w->world->addRigidBody(b, int(a->query), -1);
}

void SetDamping(World* w, PhysActor* a, float linear, float angular) {
  std::lock_guard<std::mutex> guard(w->mutex);
  // Bullet limits both values to the range 0 to 1.
  BodyOf(a)->setDamping(linear, angular);
}

void SetFilter(World* w, PhysActor* a, const PhysFilterData& sim, uint32_t query) {
  std::lock_guard<std::mutex> guard(w->mutex);
  // The record and the proxy both carry filter data: GroupFilter reads sim from the record, while
  // rays read the query word from the proxy. SetKinematic also takes query from the record when it
  // adds the body again.
  a->sim = sim;
  a->query = query;
  // The proxy exists while the body is in the world. Writing its group here makes the next ray see
  // the new query word.
  if (btBroadphaseProxy* proxy = BodyOf(a)->getBroadphaseHandle()) {
    proxy->m_collisionFilterGroup = int(query);
    w->world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(proxy, w->world->getDispatcher());
  }
}

}  // namespace phys_backend
}  // namespace OV
