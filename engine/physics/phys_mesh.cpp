// PhysMesh records, their registry, cooking and the backend shape on demand.
//
// The registry is made on first use and never destroyed: parts held by
// objects with static storage are released during exit, after every other
// static is gone, and must still find it.
//
// Map: registry | counted pointers | cooking | backend shapes | loading checks
#include "engine/physics/phys_mesh.h"
#include "engine/physics/phys_part.h"

#include <cmath>

#include <cstring>

#include "engine/base/exit.h"
#include "engine/memory/memx.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/misc/lock.h"
#include "engine/physics/phys_cook.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"

namespace OV {

// --- Registry ---
namespace {

struct Registry {
  Memx<PhysMesh> records{32};
  RecursiveLock lock;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // leaked on purpose: see the file's note
  return *r;
}

// The physics write lock around backend changes, when it exists yet.
struct PhysicsWrite {
  bool locked = Physics.lock.isInitialised();
  PhysicsWrite() {
    if (locked) Physics.lock.enterWrite();
  }
  ~PhysicsWrite() {
    if (locked) Physics.lock.leaveWrite();
  }
};

}  // namespace

PhysMesh* PhysMeshRegister(PhysMesh& temp) {
  Registry& r = TheRegistry();
  RecursiveLockGuard guard(r.lock);
  PhysMesh& m = r.records.New();
  m.swap(temp);
  m.refs.store(1, std::memory_order_relaxed);
  return &m;
}

int PhysMeshRecords() {
  Registry& r = TheRegistry();
  RecursiveLockGuard guard(r.lock);
  return r.records.elms();
}

void PhysMeshReleaseBackends() {
  Registry& r = TheRegistry();
  RecursiveLockGuard guard(r.lock);
  for (int i = 0; i < r.records.elms(); i++) r.records[i].releaseBackend();
}

// --- Counted pointers ---
void PhysMesh::addRef(PhysMesh* p) {
  if (p) p->refs.fetch_add(1, std::memory_order_relaxed);
}

void PhysMesh::release(PhysMesh*& p) {
  if (!p) return;
  PhysMesh* m = p;
  p = nullptr;
  int32_t left = m->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left < 0) Exit(u"PhysMesh has <0 references");
  if (left) return;
  m->releaseBackend();  // the physics lock before, never under, the registry's
  Registry& r = TheRegistry();
  RecursiveLockGuard guard(r.lock);
  m->del();
  r.records.removeByAddress(m);
}

void PhysMesh::swap(PhysMesh& o) {
  std::swap(type, o.type);
  std::swap(box, o.box);
  std::swap(ball, o.ball);
  std::swap(base, o.base);
  auto swapMems = [](Mems<uint8_t>& a, Mems<uint8_t>& b) {
    uint8_t* block = nullptr;
    int32_t count = 0;
    a.swapBlock(block, count);  // a empty, block holds a's
    b.swapBlock(block, count);  // b holds a's, block holds b's
    a.swapBlock(block, count);  // a holds b's
  };
  swapMems(cooked, o.cooked);
  swapMems(extra, o.extra);
  std::swap(convex, o.convex);
  std::swap(mesh, o.mesh);
}

void PhysMesh::releaseBackend() {
  if (!convex && !mesh) return;
  PhysicsWrite write;
  // Without the physics object the shapes are already gone with the world's objects.
  phys_backend::ReleaseShape(convex);
  phys_backend::ReleaseShape(mesh);
  convex = mesh = nullptr;
}

void PhysMesh::del() {
  releaseBackend();
  delete base;
  base = nullptr;
  cooked.del();
  extra.del();
  type = PHYS_NONE;
  box.zero();
  ball = Ball(0, VecZero);
}

// --- Cooking ---
bool PhysMesh::cookConvex(const MeshBase& src, bool /*with_polygons*/) {
  if (cooked.elms()) return true;
  if (!src.vtxPos || src.vtxs <= 0) return false;
  if (!Physx.physics) Exit(u"PhysPart.createConvex\nPhysics hasn't been created");
  // Our hull computer finds the polygons itself, so the source's faces are
  // not needed to describe them.
  CookedHull hull;
  if (!ComputeHull(src.vtxPos, src.vtxs, hull)) return false;
  WriteHull(hull, cooked);
  return cooked.elms() > 0;
}

bool PhysMesh::cookMesh(const MeshBase& src, int cooking) {
  if (cooked.elms()) return true;
  if (!src.vtxPos || src.vtxs <= 0 || src.tris + src.quads <= 0) return false;
  if (!Physx.physics) Exit(u"PhysPart.createMesh\nPhysics hasn't been created");
  CookTriangles(src, cooking == 1, cooked);
  return cooked.elms() > 0;
}

// --- Backend shapes ---
void PhysMesh::createPhysx() {
  if (type == PHYS_MESH && !mesh) {
    PhysicsWrite write;
    if (Physx.physics) {
      if (!cooked.elms() && base) cookMesh(*base, 0);
      CookedMesh m;
      if (ReadMesh(cooked.data(), cooked.elms(), m)) mesh = phys_backend::CreateMeshShape(m);
    }
  } else if (type == PHYS_CONVEX && !convex) {
    PhysicsWrite write;
    if (Physx.physics) {
      if (base) cookConvex(*base, true);
      CookedHull h;
      if (ReadHull(cooked.data(), cooked.elms(), h)) convex = phys_backend::CreateConvexShape(h);
    }
  }
}

bool PhysMesh::createMesh(const MeshBase& src, int cooking, bool create_physx) {
  del();
  if (!src.vtxPos || src.vtxs <= 0 || src.tris + src.quads <= 0) return true;
  if (!cookMesh(src, cooking)) return false;
  base = new MeshBase;
  base->copy(src, MESH_VTX_POSITION | MESH_TRI_INDEX | MESH_QUAD_INDEX);
  base->setFaceNormals();
  base->setEdges(true, true, true, false, false);
  base->setNormalsAngleWeighted();
  type = PHYS_MESH;
  src.getBox(box);
  src.getBall(ball);
  if (create_physx) createPhysx();
  return true;
}

bool PhysMesh::setBounds() {
  if (base) {
    base->getBox(box);
    base->getBall(ball);
    return true;
  }
  // Without the source, the cooked points bound the shape.
  CookedHull h;
  CookedMesh m;
  const Mems<Vec>* points = nullptr;
  if (ReadHull(cooked.data(), cooked.elms(), h))
    points = &h.points;
  else if (ReadMesh(cooked.data(), cooked.elms(), m))
    points = &m.points;
  if (points && points->elms() && box.from(points->data(), points->elms())) {
    ball.from(points->data(), points->elms());
    return true;
  }
  box.zero();
  ball = Ball(0, VecZero);
  return false;
}

// --- Loading checks ---
namespace {

bool Within(const Mems<Vec>& points) {
  for (const Vec& p : points)
    if (!(std::abs(p.x) <= PhysPart::Reach && std::abs(p.y) <= PhysPart::Reach && std::abs(p.z) <= PhysPart::Reach))
      return false;
  return true;
}

// The whole block read as the part's kind: header, counts, indexes and
// floats, every point within the reach of a part.
bool CookedReads(uint8_t type, const Mems<uint8_t>& cooked) {
  if (type == PHYS_CONVEX) {
    CookedHull h;
    return ReadHull(cooked.data(), cooked.elms(), h) && Within(h.points);
  }
  CookedMesh m;
  return type == PHYS_MESH && ReadMesh(cooked.data(), cooked.elms(), m) && Within(m.points);
}

// Cooking from the source needs no physics: the same writers cookConvex and
// cookMesh use.
void CookFrom(uint8_t type, const MeshBase& base, Mems<uint8_t>& cooked) {
  cooked.del();
  if (type == PHYS_CONVEX) {
    CookedHull h;
    if (base.vtxPos && base.vtxs > 0 && ComputeHull(base.vtxPos, base.vtxs, h)) WriteHull(h, cooked);
  } else if (type == PHYS_MESH) {
    CookTriangles(base, false, cooked);
  }
}

}  // namespace

const char* PhysMesh::checkCooked() {
  if (!CookedReads(type, cooked)) {
    if (!base) return "its cooked data cannot be read and there is no source mesh to cook again";
    CookFrom(type, *base, cooked);
    if (!CookedReads(type, cooked))
      return type == PHYS_CONVEX ? "its source mesh makes no hull within 100 km"
                                 : "its source mesh has no triangles to cook within 100 km";
  }
  createPhysx();
  return nullptr;
}

}  // namespace OV
