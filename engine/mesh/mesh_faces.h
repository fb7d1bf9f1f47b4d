// Internal: uniform access to a mesh's faces by face code (a triangle's index,
// or a quad's index with bit 31 set).
#pragma once
#include "engine/mesh/mesh_base.h"

namespace OV::mesh {

inline bool IsQuad(int code) { return uint32_t(code) & FACE_QUAD; }
inline int FaceIndex(int code) { return int(uint32_t(code) & ~FACE_QUAD); }
inline int Corners(int code) { return IsQuad(code) ? 4 : 3; }

inline const int* FaceInd(const MeshBase& m, int code) {
  return IsQuad(code) ? &m.quadInd[FaceIndex(code)].x : &m.triInd[FaceIndex(code)].x;
}
inline int* FaceAdjFace(MeshBase& m, int code) {
  return IsQuad(code) ? &m.quadAdjFace[FaceIndex(code)].x : &m.triAdjFace[FaceIndex(code)].x;
}
inline int* FaceAdjEdge(MeshBase& m, int code) {
  return IsQuad(code) ? &m.quadAdjEdge[FaceIndex(code)].x : &m.triAdjEdge[FaceIndex(code)].x;
}

// A corner's vertex through the duplicate map when the mesh has one.
inline int Rep(const MeshBase& m, int v) { return m.vtxDup && v >= 0 && v < m.vtxs ? m.vtxDup[v] : v; }

// The unit normal of a face: its stored normal, else from its corners
// (a quad's from the sum of the cross products of (0, 1, 3) and (1, 2, 3)).
Vec FaceNormal(const MeshBase& m, int code);

}  // namespace OV::mesh
