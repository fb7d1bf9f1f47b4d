// Backend shapes made from cooked records: hulls become btConvexHullShape,
// triangle meshes a btBvhTriangleMeshShape over a btTriangleIndexVertexArray
// whose arrays the shape record owns. The records are checked when read, so
// only finite points and in-range indexes arrive here.
#include <btBulletCollisionCommon.h>

#include "engine/physics/phys_cook.h"
#include "engine/physics/physics_backend.h"

namespace OV {
namespace phys_backend {

struct CookedShape {
  btCollisionShape* shape = nullptr;
  btTriangleIndexVertexArray* array = nullptr;
  PhysMeshSource source;  // the triangle mesh's own points and indexes
  int32_t vertices = 0;
};

CookedShape* CreateConvexShape(const CookedHull& hull) {
  if (hull.points.elms() <= 0) return nullptr;
  auto* s = new CookedShape;
  auto* convex = new btConvexHullShape;
  for (const Vec& p : hull.points) convex->addPoint(btVector3(p.x, p.y, p.z), false);
  convex->recalcLocalAabb();
  convex->setMargin(0.005f);  // the manager's contact offset
  convex->setUserPointer(s);   // shared: bodies never free it
  s->shape = convex;
  s->vertices = hull.points.elms();
  return s;
}

CookedShape* CreateMeshShape(const CookedMesh& mesh) {
  if (mesh.points.elms() <= 0 || mesh.ind.elms() < 3) return nullptr;
  auto* s = new CookedShape;
  s->source.vtx.setNumDiscard(mesh.points.elms());
  for (int i = 0; i < mesh.points.elms(); i++) s->source.vtx[i] = mesh.points[i];
  s->source.ind.setNumDiscard(mesh.ind.elms());
  for (int i = 0; i < mesh.ind.elms(); i++) s->source.ind[i] = mesh.ind[i];
  btIndexedMesh part;
  part.m_numTriangles = s->source.ind.elms() / 3;
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(s->source.ind.data());
  part.m_triangleIndexStride = 3 * int(sizeof(int32_t));
  part.m_numVertices = s->source.vtx.elms();
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(s->source.vtx.data());
  part.m_vertexStride = int(sizeof(Vec));
  part.m_vertexType = PHY_FLOAT;
  s->array = new btTriangleIndexVertexArray;
  s->array->addIndexedMesh(part, PHY_INTEGER);
  s->shape = new btBvhTriangleMeshShape(s->array, true);
  s->shape->setUserPointer(s);
  s->vertices = s->source.vtx.elms();
  return s;
}

void ReleaseShape(CookedShape* s) {
  if (!s) return;
  delete s->shape;
  delete s->array;
  delete s;
}

int32_t ShapeVertexCount(const CookedShape* s) { return s ? s->vertices : 0; }

void* LibraryShape(const CookedShape* s) { return s ? s->shape : nullptr; }

}  // namespace phys_backend
}  // namespace OV
