// Vertex duplicates: the grid search that gives every vertex a representative
// (itself, or the first qualifying earlier vertex near it), over a mesh's
// vertexes or a plain list of position records, and the component comparison.
#include <cmath>
#include <cstring>

#include "engine/geometry/box_grid.h"
#include "engine/math/vec2.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/vtx_dup.h"

namespace OV {

// --- The grid search ---

namespace {

// The cells before a cell in visiting order (x fastest, then y, then z) that
// can hold a neighbour; scanned from the last entry to the first, the own
// cell (entry 0) last.
constexpr int Neighbours[14][3] = {
    {0, 0, 0},   {-1, 0, 0}, {1, -1, 0}, {0, -1, 0},  {-1, -1, 0}, {1, 1, -1},  {0, 1, -1},
    {-1, 1, -1}, {1, 0, -1}, {0, 0, -1}, {-1, 0, -1}, {1, -1, -1}, {0, -1, -1}, {-1, -1, -1},
};

bool Near(const Vec& a, const Vec& b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

}  // namespace

int DupSearch(int n, const Box& box, const Vec* const* pos_of, int pos_stride, int32_t* rep, int rep_stride,
              float eps, const DupEqual& equal) {
  if (n <= 0) return 0;
  auto pos = [&](int i) -> const Vec& {
    return *reinterpret_cast<const Vec*>(reinterpret_cast<const uint8_t*>(*pos_of) + size_t(i) * size_t(pos_stride));
  };
  auto repr = [&](int i) -> int32_t& {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(rep) + size_t(i) * size_t(rep_stride));
  };
  BoxGrid grid;
  grid.create(box, n);
  const int cx = grid.cells_x, cy = grid.cells_y, cz = grid.cells_z;
  IndexGroups cells;
  cells.create(int(int64_t(cx) * cy * cz), n);
  for (int i = 0; i < n; i++) {
    VecI c = CellOfPoint(grid, pos(i));
    int g = c.x + cx * (c.y + cy * c.z);
    cells.elm_group[i] = g;
    cells.group[g].count++;
  }
  cells.setGroups();
  int reps = 0;
  for (int z = 0; z < cz; z++)
    for (int y = 0; y < cy; y++)
      for (int x = 0; x < cx; x++) {
        const IndexGroup& own = cells.group[x + cx * (y + cy * z)];
        for (int m = 0; m < own.count; m++) {
          const int v = own.elms[m];
          int found = -1;
          for (int k = 13; k >= 0 && found < 0; k--) {
            const int nx = x + Neighbours[k][0], ny = y + Neighbours[k][1], nz = z + Neighbours[k][2];
            if (nx < 0 || ny < 0 || nz < 0 || nx >= cx || ny >= cy) continue;
            const IndexGroup& cell = cells.group[nx + cx * (ny + cy * nz)];
            for (int j = (k ? cell.count : m) - 1; j >= 0; j--) {
              const int c = cell.elms[j];
              if (repr(c) != c || !Near(pos(v), pos(c), eps) || (equal && !equal(v, c))) continue;
              found = c;
              break;
            }
          }
          if (found < 0) {
            found = v;
            reps++;
          }
          repr(v) = found;
        }
      }
  return reps;
}

// --- Comparison ---

bool MeshBase::vtxEqual(int a, int b, uint64_t mask, bool uv_wrap, float pos_eps, float nrm_cos, float tan_cos,
                        float bin_cos) const {
  mask &= componentMask();
  if ((mask & MESH_VTX_POSITION) && !Near(vtxPos[a], vtxPos[b], pos_eps)) return false;
  if ((mask & MESH_VTX_POSITION2) && !Near(vtxPos2[a], vtxPos2[b], pos_eps)) return false;
  if ((mask & MESH_VTX_NORMAL) && !(Dot(vtxNrm[a], vtxNrm[b]) >= nrm_cos)) return false;
  if ((mask & MESH_VTX_TANGENT) && !(Dot(vtxTan[a], vtxTan[b]) >= tan_cos)) return false;
  if ((mask & MESH_VTX_BINORMAL) && !(Dot(vtxBin[a], vtxBin[b]) >= bin_cos)) return false;
  for (int s = 0; s < 4; s++) {
    if (!(mask & (MESH_VTX_UV0 << s))) continue;
    const Vec2 &p = vtxUV[s][a], &q = vtxUV[s][b];
    if (uv_wrap ? !EqualWrap(p, q) : !Equal(p, q)) return false;
  }
  if ((mask & MESH_VTX_SCALAR) && !Equal(vtxScalar[a], vtxScalar[b])) return false;
  auto same = [&](uint64_t flag, const void* array, size_t size) {
    return !(mask & flag) || !std::memcmp(static_cast<const uint8_t*>(array) + size * size_t(a),
                                          static_cast<const uint8_t*>(array) + size * size_t(b), size);
  };
  return same(MESH_VTX_WEIGHTS, vtxWeights, 4) && same(MESH_VTX_BONES, vtxBones, 8) &&
         same(MESH_VTX_MATERIAL, vtxMaterial, 4) && same(MESH_VTX_COLOR, vtxColor, 4) &&
         same(MESH_VTX_FLAG, vtxFlag, 1);
}

// --- Over a mesh ---

MeshBase& MeshBase::setVtxDup(uint64_t mask, bool uv_wrap, float pos_eps, float nrm_cos, float tan_cos,
                              float bin_cos) {
  include(MESH_VTX_DUP);
  if (!vtxs) return *this;
  uint64_t m = componentMask() & mask & (nrm_cos <= -1 ? 0x7FFC : 0x7FFE);
  if (tan_cos <= -1) m &= ~MESH_VTX_TANGENT;
  if (bin_cos <= -1) m &= ~MESH_VTX_BINORMAL;
  // A mesh without positions has every vertex at the origin.
  Vec* zeros = vtxPos ? nullptr : static_cast<Vec*>(AllocZero(int64_t(vtxs) * int64_t(sizeof(Vec))));
  const Vec* pos = vtxPos ? vtxPos : zeros;
  Box box;
  box.from(pos, vtxs);
  DupEqual equal;
  if (m) equal = [&](int a, int b) { return vtxEqual(a, b, m, uv_wrap, pos_eps, nrm_cos, tan_cos, bin_cos); };
  DupSearch(vtxs, box, &pos, sizeof(Vec), vtxDup, 4, pos_eps, equal);
  Free(zeros);
  return *this;
}

}  // namespace OV
