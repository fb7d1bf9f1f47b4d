// The symmetric Hausdorff distance between two triangle surfaces, measured by
// point samples: every vertex plus area-weighted random points of each
// surface, each taken to the nearest point of the other surface; and the
// surfaces it is measured on (assimp test models, a generated terrain). Used
// by the simplification quality test and the terrain benchmark.
#pragma once
#include <meshoptimizer.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/math/vec.h"
#include "engine/mesh/mesh_base.h"

namespace ov_test {

using OV::MeshBase;
using OV::Vec;

// Readers derive the triangle count as ind.size() / 3, so ind must hold whole triples, each value
// below pos.size().
struct TriSurface {
  std::vector<Vec> pos;
  std::vector<uint32_t> ind;  // three per triangle
};

// Sorts p into the region of a corner, an edge or the inside by the signs of six dot products, and
// returns early in each. va, vb and vc are unscaled barycentric weights; one that is not positive
// puts p beyond the opposite edge. With a (0,0,0), b (2,0,0), c (0,2,0) and p (1,-1,0), d1 is 2,
// d3 is -2 and vc is -8, so edge ab answers a + ab * 2/4, which is (1,0,0).
inline Vec ClosestOnTriangle(const Vec& p, const Vec& a, const Vec& b, const Vec& c) {
  using OV::Dot;
  const Vec ab = b - a, ac = c - a, ap = p - a;
  const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vec bp = p - b;
  const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const Vec cp = p - c;
  const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  // d4 - d3 is the projection of bp on the edge from b to c and d5 - d6 that of cp on its reverse,
  // so their ratio runs from 0 at b to 1 at c.
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const float denom = 1 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

// Triangles binned by their bounds into a uniform grid; a query searches
// shells of cells outwards until no nearer triangle can remain.
class NearestGrid {
 public:
  // The grid keeps a reference to s, so the surface must outlive it and stay unchanged.
  NearestGrid(const TriSurface& s, Vec lo, Vec hi) : s_(s), lo_(lo) {
    const size_t tris = s.ind.size() / 3;
    const Vec size = hi - lo;
    // The floor keeps the cell size above zero when all points coincide.
    const float extent = std::max({size.x, size.y, size.z, 1e-6f});
    // 500 triangles give cbrt(1000) * 1.5, so the longest side is cut into about 15 cells.
    cell_ = extent / std::max(1.f, std::cbrt(float(tris) * 2) * 1.5f);
    // The extra cell takes points lying exactly on hi; an axis without extent still gets one cell.
    for (int a = 0; a < 3; a++) n_[a] = std::max(1, std::min(1024, int(std::ceil(size[a] / cell_)) + 1));
    cells_.resize(size_t(n_[0]) * size_t(n_[1]) * size_t(n_[2]));
    for (size_t t = 0; t < tris; t++) {
      Vec mn = s.pos[s.ind[3 * t]], mx = mn;
      for (int k = 1; k < 3; k++) {
        const Vec& p = s.pos[s.ind[3 * t + size_t(k)]];
        mn.set(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
        mx.set(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
      }
      int c0[3], c1[3];
      cellOf(mn, c0);
      cellOf(mx, c1);
      // A triangle goes into every cell its bounds overlap. A query may therefore test it several
      // times, which costs time but cannot change a minimum.
      for (int z = c0[2]; z <= c1[2]; z++)
        for (int y = c0[1]; y <= c1[1]; y++)
          for (int x = c0[0]; x <= c1[0]; x++) cells_[index(x, y, z)].push_back(uint32_t(t));
    }
  }

  // Returns infinity when the grid holds no triangles.
  double distance(const Vec& p) const {
    int c[3];
    cellOf(p, c);
    double best = INFINITY;
    // The start cell is clamped into the grid, so a shell this wide reaches every cell from
    // wherever the search begins.
    const int most = std::max({n_[0], n_[1], n_[2]});
    for (int r = 0; r <= most; r++) {
      for (int z = c[2] - r; z <= c[2] + r; z++)
        for (int y = c[1] - r; y <= c[1] + r; y++)
          for (int x = c[0] - r; x <= c[0] + r; x++) {
            // Only cells exactly r steps away on some axis belong to this shell; nearer ones were
            // searched in earlier rounds.
            if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != r) continue;
            if (x < 0 || y < 0 || z < 0 || x >= n_[0] || y >= n_[1] || z >= n_[2]) continue;
            for (uint32_t t : cells_[index(x, y, z)]) {
              const Vec q = ClosestOnTriangle(p, s_.pos[s_.ind[3 * t]], s_.pos[s_.ind[3 * t + 1]],
                                              s_.pos[s_.ind[3 * t + 2]]);
              best = std::min(best, double((q - p).length()));
            }
          }
      // Cells of the next shell lie at least r whole cells from p, wherever p sits in its own
      // cell. After shell 0 only a distance of 0 can stop the search; after shell 1 one of up to a
      // cell width can.
      if (best <= double(r) * cell_) break;
    }
    return best;
  }

 private:
  void cellOf(const Vec& p, int (&c)[3]) const {
    // Clamping sends points outside the box to the nearest border cell, so the index stays in
    // range.
    for (int a = 0; a < 3; a++) c[a] = std::clamp(int((p[a] - lo_[a]) / cell_), 0, n_[a] - 1);
  }
  size_t index(int x, int y, int z) const { return (size_t(z) * size_t(n_[1]) + size_t(y)) * size_t(n_[0]) + size_t(x); }

  const TriSurface& s_;
  Vec lo_;
  float cell_;
  int n_[3];
  std::vector<std::vector<uint32_t>> cells_;
};

// Every mesh of the file, positions welded exactly, as one indexed surface.
inline bool ImportSurface(const std::string& name, TriSurface& out) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(std::string(OV_ASSIMP_MODELS) + "/" + name, aiProcess_Triangulate);
  if (!scene) return false;
  std::vector<Vec> pos;
  std::vector<uint32_t> ind;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) {
    const aiMesh* m = scene->mMeshes[i];
    // Indices count from zero within each mesh, so they are shifted by the vertices already
    // gathered.
    const uint32_t base = uint32_t(pos.size());
    for (unsigned v = 0; v < m->mNumVertices; v++) pos.push_back(Vec(m->mVertices[v].x, m->mVertices[v].y, m->mVertices[v].z));
    for (unsigned f = 0; f < m->mNumFaces; f++) {
      // Triangulation leaves points and lines as faces of one or two indices.
      if (m->mFaces[f].mNumIndices != 3) continue;
      for (int k = 0; k < 3; k++) ind.push_back(base + m->mFaces[f].mIndices[k]);
    }
  }
  // The remap is driven by the indices, so a vertex that no triangle uses gets no place in the
  // output and cannot become a sample later.
  std::vector<unsigned> remap(pos.size());
  const size_t unique =
      meshopt_generateVertexRemap(remap.data(), ind.data(), ind.size(), pos.data(), pos.size(), sizeof(Vec));
  out.pos.resize(unique);
  out.ind.resize(ind.size());
  meshopt_remapVertexBuffer(out.pos.data(), pos.data(), pos.size(), sizeof(Vec), remap.data());
  meshopt_remapIndexBuffer(out.ind.data(), ind.data(), ind.size(), remap.data());
  // Faces that weld to a line are no surface.
  std::vector<uint32_t> kept;
  for (size_t t = 0; t + 2 < out.ind.size(); t += 3) {
    const uint32_t* c = &out.ind[t];
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
    kept.insert(kept.end(), c, c + 3);
  }
  out.ind.swap(kept);
  return !out.ind.empty();
}

// n x n quads of rolling hills over [0, n] x [0, n], open at the border.
inline TriSurface Terrain(int n) {
  TriSurface s;
  const int row = n + 1;
  for (int z = 0; z <= n; z++)
    for (int x = 0; x <= n; x++) {
      const float fx = float(x), fz = float(z);
      const float h = 3 * std::sin(fx * 0.11f) * std::cos(fz * 0.07f) + 0.8f * std::sin(fx * 0.37f + fz * 0.23f) +
                      0.2f * std::cos(fx * 1.3f - fz * 0.9f);
      s.pos.push_back(Vec(fx, h, fz));
    }
  for (int z = 0; z < n; z++)
    for (int x = 0; x < n; x++) {
      // For n = 2 a row has 3 vertices, so the quad at x = 1, z = 1 has a = 4 and b = 7 and yields
      // 4 7 5 and 5 7 8. This winding makes the cross product of the edges point up, towards +y.
      const uint32_t a = uint32_t(z * row + x), b = a + uint32_t(row);
      s.ind.insert(s.ind.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  return s;
}

// Carries over positions and triangles only, keeping their order, so FromMesh gives back the same
// surface.
inline void ToMesh(const TriSurface& s, MeshBase& m) {
  m.create(int(s.pos.size()), 0, int(s.ind.size() / 3), 0, 0);
  std::memcpy(m.vtxPos, s.pos.data(), s.pos.size() * sizeof(Vec));
  for (int t = 0; t < m.tris; t++) m.triInd[t].set(int(s.ind[3 * t]), int(s.ind[3 * t + 1]), int(s.ind[3 * t + 2]));
}

inline TriSurface FromMesh(const MeshBase& m) {
  TriSurface s;
  s.pos.assign(m.vtxPos, m.vtxPos + m.vtxs);
  for (int t = 0; t < m.tris; t++) s.ind.insert(s.ind.end(), {uint32_t(m.triInd[t].x), uint32_t(m.triInd[t].y), uint32_t(m.triInd[t].z)});
  return s;
}

// Every vertex and `samples` area-weighted points of the surface.
inline std::vector<Vec> SurfaceSamples(const TriSurface& s, int samples, uint32_t seed) {
  std::vector<Vec> out(s.pos.begin(), s.pos.end());
  const size_t tris = s.ind.size() / 3;
  std::vector<double> cumulative(tris);
  double sum = 0;
  for (size_t t = 0; t < tris; t++) {
    const Vec &a = s.pos[s.ind[3 * t]], &b = s.pos[s.ind[3 * t + 1]], &c = s.pos[s.ind[3 * t + 2]];
    // The cross product is twice the area; the factor cancels because the draw below is scaled by
    // the same sum.
    sum += OV::Cross(b - a, c - a).length();
    cumulative[t] = sum;
  }
  // Without area there is nothing to weight by, so the vertices alone are returned. This also
  // covers an empty triangle list, where tris - 1 would wrap.
  if (!(sum > 0)) return out;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0, 1);
  for (int i = 0; i < samples; i++) {
    // Cumulative values 2 and 8 send a draw of 0.2 * 8 = 1.6 to triangle 0 and one of 0.5 * 8 = 4
    // to triangle 1.
    const size_t t = size_t(std::lower_bound(cumulative.begin(), cumulative.end(), uni(rng) * sum) - cumulative.begin());
    const size_t tt = std::min(t, tris - 1);
    double u = uni(rng), v = uni(rng);
    // Points in the far half of the parallelogram are mirrored back into the triangle, which keeps
    // them uniform: 0.8, 0.7 becomes 0.2, 0.3.
    if (u + v > 1) u = 1 - u, v = 1 - v;
    const Vec &a = s.pos[s.ind[3 * tt]], &b = s.pos[s.ind[3 * tt + 1]], &c = s.pos[s.ind[3 * tt + 2]];
    out.push_back(a + (b - a) * float(u) + (c - a) * float(v));
  }
  return out;
}

inline double OneSidedDistance(const std::vector<Vec>& samples, const NearestGrid& other) {
  double worst = 0;
  for (const Vec& p : samples) worst = std::max(worst, other.distance(p));
  return worst;
}

// The result is an estimate, since a peak between sample points can be missed. The fixed seeds 1
// and 2 make repeated calls on the same surfaces agree.
inline double Hausdorff(const TriSurface& a, const TriSurface& b, int samples = 20000) {
  // Both grids share one box around both surfaces, so samples of either surface fall inside the
  // other's grid.
  Vec lo = a.pos.empty() ? Vec(0) : a.pos[0], hi = lo;
  for (const TriSurface* s : {&a, &b})
    for (const Vec& p : s->pos) {
      lo.set(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi.set(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
  if (a.ind.empty() || b.ind.empty()) return INFINITY;
  const NearestGrid ga(a, lo, hi), gb(b, lo, hi);
  return std::max(OneSidedDistance(SurfaceSamples(a, samples, 1), gb), OneSidedDistance(SurfaceSamples(b, samples, 2), ga));
}

}  // namespace ov_test
