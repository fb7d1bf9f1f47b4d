// Placing a CPU mesh: per-axis scale and move, transformation by a matrix
// (directions by its orientation, renormalised), and turning it inside out.
#include <initializer_list>

#include "engine/memory/indexes.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

MeshBase& MeshBase::scaleMove(const Vec& scale, const Vec& move) {
  // Scale is applied before the move, so a coordinate of 3 with scale 2 and move 1 becomes 7.
  // Normals and tangents are left as they were.
  for (Vec* p : {vtxPos, vtxPos2})
    for (int i = 0; p && i < vtxs; i++) p[i] = p[i] * scale + move;
  return *this;
}

MeshBase& MeshBase::transform(const Matrix& m, bool keep_tangent_scale) {
  Transform(vtxPos, vtxPos ? vtxs : 0, m);
  Transform(vtxPos2, vtxPos2 ? vtxs : 0, m);
  Matrix3 normal_orn = m, tangent_orn = m;
  // When set, only the normals' matrix is normalised and tangent_orn keeps the scale of m;
  // otherwise tangents and binormals share the normals' matrix.
  if (keep_tangent_scale) {
    normal_orn.normalize();
  } else {
    normal_orn.normalizeSafe();
    tangent_orn = normal_orn;
  }
  auto dirs = [](Vec* v, int n, const Matrix3& o) {
    if (v && n > 0) TransformNormals(v, o, n);
  };
  dirs(vtxNrm, vtxs, normal_orn);
  dirs(edgeNrm, edges, normal_orn);
  dirs(triNrm, tris, normal_orn);
  dirs(quadNrm, quads, normal_orn);
  dirs(vtxTan, vtxs, tangent_orn);
  dirs(vtxBin, vtxs, tangent_orn);
  return *this;
}

MeshBase& MeshBase::reverse() {
  Negate(vtxNrm, vtxNrm ? vtxs : 0);
  Negate(triNrm, triNrm ? tris : 0);
  Negate(quadNrm, quadNrm ? quads : 0);
  if (!edgeFlag) Negate(edgeNrm, edgeNrm ? edges : 0);
  // Flags are not rewritten, so swapping the ends makes bit 2 run from the old second vertex to
  // the old first.
  SwapPairs(edgeInd ? &edgeInd[0].x : nullptr, edges);
  ReverseTriIndexes(triInd ? &triInd[0].x : nullptr, tris);
  ReverseQuadIndexes(quadInd ? &quadInd[0].x : nullptr, quads);
  // Comes last, once normals and index order are already reversed.
  if (vtxTan && !vtxBin) setTangents();
  return *this;
}

}  // namespace OV
