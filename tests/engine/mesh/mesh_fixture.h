// Small hand-made meshes for the mesh tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/mesh/mesh_base.h"

namespace ov_test {

using OV::MeshBase;
using OV::Vec;
using OV::VecI;
using OV::VecI4;

// Positions and triangles (and quads) as given; extra components per flags.
inline void Make(MeshBase& m, std::initializer_list<Vec> pos, std::initializer_list<VecI> tris,
                 std::initializer_list<VecI4> quads = {}, uint64_t flags = 0) {
  m.create(int(pos.size()), 0, int(tris.size()), int(quads.size()), flags);
  int i = 0;
  for (const Vec& p : pos) m.vtxPos[i++] = p;
  i = 0;
  for (const VecI& t : tris) m.triInd[i++] = t;
  i = 0;
  for (const VecI4& q : quads) m.quadInd[i++] = q;
}

// A closed cube of six quads, corners (0/1, 0/1, 0/1), wound outwards.
inline void Cube(MeshBase& m) {
  Make(m,
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {},
       {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}});
}

inline std::vector<int> Ints(const int* v, int n) { return std::vector<int>(v, v + n); }

}  // namespace ov_test
