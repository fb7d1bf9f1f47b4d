// Meshes from physical parts and cooked geometry.
#include "engine/physics/phys_mesh_convert.h"

#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/physics/phys_cook.h"
#include "engine/physics/phys_part.h"

namespace OV {

// Counts the triangles first, since create needs the final size. A polygon with first = 4 and
// count = 5 yields three triangles from corners[4..8]: (c0,c1,c2), (c0,c2,c3), (c0,c3,c4).
MeshBase& CreateFromConvex(MeshBase& dest, const CookedHull& hull) {
  int tris = 0;
  // Has to agree with the fill loop below: a polygon under three corners adds nothing in either
  // place, so t ends exactly at tris.
  for (const CookedHull::Polygon& p : hull.polygons) tris += p.count >= 3 ? p.count - 2 : 0;
  dest.create(hull.points.elms(), 0, tris, 0, MESH_VTX_POSITION | MESH_TRI_INDEX);
  for (int i = 0; i < hull.points.elms(); i++) dest.vtxPos[i] = hull.points[i];
  int t = 0;
  for (const CookedHull::Polygon& p : hull.polygons)
    for (int j = 0; j + 2 < p.count; j++) {
      const uint8_t* c = hull.corners.data() + p.first;
      dest.triInd[t++] = VecI(c[0], c[j + 1], c[j + 2]);
    }
  return dest;
}

MeshBase& CreateFromTriangleMesh(MeshBase& dest, const CookedMesh& mesh) {
  // Integer division drops one or two leftover indexes.
  const int tris = mesh.ind.elms() / 3;
  dest.create(mesh.points.elms(), 0, tris, 0, MESH_VTX_POSITION | MESH_TRI_INDEX);
  for (int i = 0; i < mesh.points.elms(); i++) dest.vtxPos[i] = mesh.points[i];
  for (int t = 0; t < tris; t++) dest.triInd[t] = VecI(mesh.ind[3 * t], mesh.ind[3 * t + 1], mesh.ind[3 * t + 2]);
  return dest;
}

bool CreateFromPhysPart(MeshBase& dest, const PhysPart& part) {
  // Emptied first, so every path that builds nothing returns false instead of reporting the old
  // mesh.
  dest.del();
  if ((part.type == PHYS_CONVEX || part.type == PHYS_MESH) && part.mesh) {
    const PhysMesh& m = *part.mesh;
    if (m.base) {
      dest.copy(*m.base);
    } else {
      CookedHull hull;
      CookedMesh mesh;
      // The block's own contents choose the reader, not part.type. If neither reads it, dest stays
      // empty.
      if (ReadHull(m.cooked.data(), m.cooked.elms(), hull))
        CreateFromConvex(dest, hull);
      else if (ReadMesh(m.cooked.data(), m.cooked.elms(), mesh))
        CreateFromTriangleMesh(dest, mesh);
    }
  } else if (part.type == PHYS_SHAPE) {
    const uint8_t t = part.shape.type;
    // The range test relies on the enum order from SHAPE_CAPSULE to SHAPE_CONE.
    const int resolution = t == SHAPE_BALL ? 16 : (t == SHAPE_CIRCLE || (t >= SHAPE_CAPSULE && t <= SHAPE_CONE)) ? 32 : -1;
    dest.createShape(part.shape, 0, resolution);
  }
  return dest.hasElements();
}

}  // namespace OV
