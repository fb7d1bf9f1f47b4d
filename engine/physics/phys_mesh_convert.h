// Meshes from physical parts: the part's stored source geometry, else its
// cooked hull (polygons fanned into triangles) or cooked triangle mesh, or
// the mesh of a shape part's primitive. Free functions here because meshes
// sit below physics.
#pragma once

namespace OV {

class MeshBase;
struct CookedHull;
struct CookedMesh;
struct PhysPart;

// Any other part gives an empty mesh; false when the result is empty.
bool CreateFromPhysPart(MeshBase& dest, const PhysPart& part);
// Vertexes = the hull's points; each polygon of k corners the fan (v0, vj+1, vj+2).
MeshBase& CreateFromConvex(MeshBase& dest, const CookedHull& hull);
MeshBase& CreateFromTriangleMesh(MeshBase& dest, const CookedMesh& mesh);

}  // namespace OV
