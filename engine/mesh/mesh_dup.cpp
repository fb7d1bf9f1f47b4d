// Vertex duplicates: the grid search that gives every vertex a representative
// (itself, or the first qualifying earlier vertex near it), over a mesh's
// vertexes or a plain list of position records, and the component comparison.
#include <cmath>
#include <cstring>

#include "engine/geometry/box_grid.h"
#include "engine/math/vec2.h"
#include "engine/memory/mems.h"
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

// The faces of a cell a neighbour lies across, in the bits of the scan below.
constexpr unsigned FacesOf(const int (&d)[3]) {
  unsigned bits = 0;
  for (int a = 0; a < 3; a++) bits |= d[a] < 0 ? 1u << (2 * a) : d[a] > 0 ? 2u << (2 * a) : 0;
  return bits;
}
constexpr unsigned NeighbourFaces[14] = {
    FacesOf(Neighbours[0]),  FacesOf(Neighbours[1]),  FacesOf(Neighbours[2]),  FacesOf(Neighbours[3]),
    FacesOf(Neighbours[4]),  FacesOf(Neighbours[5]),  FacesOf(Neighbours[6]),  FacesOf(Neighbours[7]),
    FacesOf(Neighbours[8]),  FacesOf(Neighbours[9]),  FacesOf(Neighbours[10]), FacesOf(Neighbours[11]),
    FacesOf(Neighbours[12]), FacesOf(Neighbours[13]),
};

bool Near(const Vec& a, const Vec& b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

}  // namespace

// The cells' members are laid out cell after cell (ascending element order
// inside a cell) with their positions copied beside them, so the scan of a
// cell reads one contiguous run.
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
  const int cells = int(int64_t(cx) * cy * cz);
  Mems<int32_t> first, order;  // first[g]..first[g + 1]: cell g's run in order
  first.setNumDiscard(cells + 1);
  order.setNumDiscard(n);
  std::memset(first.data(), 0, sizeof(int32_t) * size_t(cells + 1));
  for (int i = 0; i < n; i++) {
    const VecI c = CellOfPoint(grid, pos(i));
    order[i] = c.x + cx * (c.y + cy * c.z);  // the cell, for now
    first[order[i] + 1]++;
  }
  for (int g = 0; g < cells; g++) first[g + 1] += first[g];
  {
    Mems<int32_t> cell_of;
    cell_of.setNumDiscard(n);
    std::memcpy(cell_of.data(), order.data(), sizeof(int32_t) * size_t(n));
    Mems<int32_t> fill;
    fill.setNumDiscard(cells);
    std::memcpy(fill.data(), first.data(), sizeof(int32_t) * size_t(cells));
    for (int i = 0; i < n; i++) order[fill[cell_of[i]]++] = i;
  }
  Mems<Vec> at;       // positions in run order
  Mems<uint8_t> is_rep;
  at.setNumDiscard(n);
  is_rep.setNumDiscard(n);
  for (int k = 0; k < n; k++) at[k] = pos(order[k]);
  int reps = 0;
  for (int g = 0; g < cells; g++) {
    if (first[g] == first[g + 1]) continue;
    const int cell[3] = {g % cx, g / cx % cy, g / cx / cy};
    for (int k = first[g]; k < first[g + 1]; k++) {
      const int v = order[k];
      const Vec p = at[k];
      // A neighbouring cell can hold a match only when the point lies within
      // eps of the face they share (with a margin for rounding): skipping the
      // others changes no result.
      unsigned near = 0;  // bit 2a: near the low face on axis a, bit 2a + 1: near the high face
      for (int a = 0; a < 3; a++) {
        const float size = grid.cell_size[a], margin = eps * 1.5f + size * (1.0f / 65536);
        const float from_low = p[a] - (grid.box.min[a] + size * float(cell[a]));
        if (!(from_low > margin)) near |= 1u << (2 * a);
        if (!(size - from_low > margin)) near |= 2u << (2 * a);
      }
      int found = -1;
      for (int e = 13; e >= 0 && found < 0; e--) {
        if (NeighbourFaces[e] & ~near) continue;
        const int* d = Neighbours[e];
        const int nx = cell[0] + d[0], ny = cell[1] + d[1], nz = cell[2] + d[2];
        if (nx < 0 || ny < 0 || nz < 0 || nx >= cx || ny >= cy) continue;
        const int h = nx + cx * (ny + cy * nz);
        for (int j = (e ? first[h + 1] : k) - 1; j >= first[h]; j--) {
          if (!is_rep[j] || !Near(p, at[j], eps) || (equal && !equal(v, order[j]))) continue;
          found = order[j];
          break;
        }
      }
      is_rep[k] = found < 0;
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
