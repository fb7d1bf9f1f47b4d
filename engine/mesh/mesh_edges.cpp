// The edge list derived from the faces: every side as a (smaller, larger)
// vertex pair, kept sorted while it is built. The full form also gives each
// edge its faces on both sides, a normal, a bend flag, and the faces their
// adjacency; the simple form only the pairs.
#include "engine/math/tri.h"
#include "engine/memory/memt.h"
#include "engine/memory/sort.h"
#include "engine/mesh/mesh_faces.h"

namespace OV {

using namespace mesh;

namespace {

struct EdgeRec {
  VecI2 ind;    // smaller, larger
  int face[2];  // the face where the side runs smaller -> larger, and the other way
  Vec nrm;      // sum of the faces' normals
  uint8_t flag;
};
static_assert(sizeof(EdgeRec) <= 32, "2048 records of inline storage stay within 64 KiB");

int CompareRec(const void* a, const void* b) {
  return CompareYX(static_cast<const EdgeRec*>(a)->ind, static_cast<const EdgeRec*>(b)->ind);
}
int CompareFlaggedFirst(const void* a, const void* b) {
  const EdgeRec &x = *static_cast<const EdgeRec*>(a), &y = *static_cast<const EdgeRec*>(b);
  if (x.flag != y.flag) return x.flag ? -1 : 1;
  return CompareYX(x.ind, y.ind);
}

using EdgeList = Memt<EdgeRec, 2048>;

// The record of pair (a, b), inserted in order when absent.
EdgeRec& Find(EdgeList& list, int a, int b, bool& added) {
  EdgeRec key{};
  key.ind.set(a < b ? a : b, a < b ? b : a);
  int at;
  added = !BinarySearch(list.data(), list.elms(), sizeof(EdgeRec), &key, at, CompareRec);
  if (!added) return list[at];
  EdgeRec& r = list.NewAt(at);
  r = key;
  return r;
}

template <typename SIDE> void EachSide(const MeshBase& m, SIDE side) {
  for (int t = m.triInd ? m.tris - 1 : -1; t >= 0; t--) side(t);
  for (int q = m.quadInd ? m.quads - 1 : -1; q >= 0; q--) side(FaceCodeQuad(q));
}

}  // namespace

MeshBase& MeshBase::setEdges(bool edge_normals, bool face_adjacency, bool edge_faces, bool edge_flags, bool fast) {
  const bool full = edge_normals || face_adjacency || edge_faces || edge_flags;
  EdgeList list;
  EachSide(*this, [&](int code) {
    const int n = Corners(code);
    const int* c = FaceInd(*this, code);
    const Vec normal = full ? FaceNormal(*this, code) : VecZero;
    for (int s = 0; s < n; s++) {
      const int a = c[s], b = c[(s + 1) % n];
      if (!full && fast) {
        if (a < b) list.New() = EdgeRec{{a, b}, {-1, -1}, VecZero, 0};
        continue;
      }
      bool added;
      EdgeRec& r = Find(list, a, b, added);
      if (!full) continue;
      const int dir = a < b ? 0 : 1;
      if (added) {
        r.face[dir] = code;
        r.face[dir ^ 1] = -1;
        r.nrm = normal;
        r.flag = 0;
        continue;
      }
      r.face[dir] = code;
      const int next = c[(s + 2) % n];
      if (vtxPos && Dot(r.nrm, vtxPos[next] - vtxPos[b]) > EqualEps) r.flag = 1;
      r.nrm += normal;
    }
  });
  if (full) Sort(list.data(), list.elms(), sizeof(EdgeRec), CompareFlaggedFirst);
  exclude(MESH_EDGE_ALL | MESH_TRI_ADJ_EDGE | MESH_QUAD_ADJ_EDGE);  // 0x209F0000
  edges = list.elms();
  include(MESH_EDGE_INDEX | (edge_normals ? MESH_EDGE_NORMAL : 0) | (edge_faces ? MESH_EDGE_ADJ_FACE : 0) |
          (edge_flags ? MESH_EDGE_FLAG : 0));
  if (face_adjacency) {
    include(MESH_TRI_ADJ_FACE | MESH_QUAD_ADJ_FACE);
    for (int t = 0; triAdjFace && t < tris; t++) triAdjFace[t] = VecI(-1);
    for (int q = 0; quadAdjFace && q < quads; q++) quadAdjFace[q] = VecI4(-1);
  }
  for (int e = 0; e < edges; e++) {
    const EdgeRec& r = list[e];
    edgeInd[e] = r.ind;
    if (edgeNrm) {
      edgeNrm[e] = r.nrm;
      edgeNrm[e].normalize();
    }
    if (edgeAdjFace) edgeAdjFace[e].set(r.face[0], r.face[1]);
    if (edgeFlag) edgeFlag[e] = r.flag;
    if (!face_adjacency || r.face[0] < 0 || r.face[1] < 0) continue;
    // In the first face the side starting at the smaller index, in the second the one starting at the larger.
    for (int k = 0; k < 2; k++) {
      const int code = r.face[k], from = k ? r.ind.y : r.ind.x;
      const int* c = FaceInd(*this, code);
      int* adj = IsQuad(code) ? &quadAdjFace[FaceIndex(code)].x : &triAdjFace[FaceIndex(code)].x;
      for (int s = 0; s < Corners(code); s++)
        if (c[s] == from && c[(s + 1) % Corners(code)] == (k ? r.ind.x : r.ind.y)) {
          adj[s] = r.face[k ^ 1];
          break;
        }
    }
  }
  return *this;
}

}  // namespace OV
