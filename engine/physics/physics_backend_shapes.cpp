// Backend shapes made from cooked records: hulls become btConvexHullShape,
// triangle meshes a btBvhTriangleMeshShape over a btTriangleIndexVertexArray
// whose arrays the shape record owns. The records are checked when read, so
// only finite points and in-range indexes arrive here.
#include <btBulletCollisionCommon.h>

#include "engine/physics/phys_cook.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physics_backend_rays.h"

namespace OV {
namespace phys_backend {

struct CookedShape {
  btCollisionShape* shape = nullptr;
  btTriangleIndexVertexArray* array = nullptr;
  PhysMeshSource source;  // the triangle mesh's own points and indexes
  int32_t vertices = 0;
  Mems<float> planes;     // a hull's polygons: normal and distance, 4 floats each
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
  s->planes.setNum(hull.polygons.elms() * 4);
  for (int i = 0; i < hull.polygons.elms(); i++) {
    const CookedHull::Polygon& poly = hull.polygons[i];
    const float plane[4] = {poly.normal.x, poly.normal.y, poly.normal.z, poly.d};
    for (int k = 0; k < 4; k++) s->planes[i * 4 + k] = plane[k];
  }
  return s;
}

bool HullPlanes(const btCollisionShape* shape, const float*& planes, int& count) {
  if (shape->getShapeType() != CONVEX_HULL_SHAPE_PROXYTYPE || !shape->getUserPointer()) return false;
  const auto* s = static_cast<const CookedShape*>(shape->getUserPointer());
  planes = s->planes.data();
  count = s->planes.elms() / 4;
  return count >= 4;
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
