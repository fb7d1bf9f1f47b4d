/*
 * Cuts a GPU mesh into meshlets and stores them in that mesh. BuildMeshlets drops the old payload,
 * decodes positions and indexes into plain arrays, lets meshoptimizer cluster them, then copies
 * the trimmed result back with bounds for each meshlet. The buffers are linked and the change
 * announced only once all the arrays are filled.
 */
#include "tools/mesh/meshlet_build.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/mesh/mesh_render.h"
#include "engine/mesh/vtx_layout.h"

namespace ovmesh {

using namespace OV;

namespace {

// A finite value close to the largest float, about 3.4e38, used as the parent error because a
// single level has no coarser parent.
constexpr float NoParent = 3e38f;

// Fails when the layout worked out from the flags and compression has another vertex size than the
// buffer, since each offset after the first vertex would then be wrong.
bool Positions(MeshRender& r, std::vector<float>& out) {
  const VtxLayout l(r.flags, r.compress);
  if (l.pos < 0 || l.size != r.vb.vtxSize) return false;
  const uint8_t* v = static_cast<const uint8_t*>(r.vb.lockInPlace());
  if (!v) return false;
  out.resize(size_t(r.vb.vtxNum) * 3);
  for (int i = 0; i < r.vb.vtxNum; i++) {
    const Vec p = DecodePos(l.posEnc, v + size_t(i) * size_t(l.size) + l.pos);
    std::memcpy(&out[size_t(i) * 3], &p, 12);
  }
  r.vb.unlock();
  return true;
}

bool Indexes(MeshRender& r, std::vector<unsigned>& out) {
  const uint8_t* ind = static_cast<const uint8_t*>(r.ib.lockInPlace());
  if (!ind) return false;
  out.resize(size_t(r.tris) * 3);
  for (size_t i = 0; i < out.size(); i++)
    out[i] = r.ib.bit16 ? reinterpret_cast<const uint16_t*>(ind)[i] : reinterpret_cast<const uint32_t*>(ind)[i];
  r.ib.unlock();
  // meshoptimizer uses these to index the position array, so an index of 100 in a mesh of 100
  // vertexes must be refused here.
  for (unsigned i : out)
    if (i >= unsigned(r.vb.vtxNum)) return false;
  return true;
}

// meshoptimizer's sphere leaves out the corners of zero-area triangles: the
// radius grows to hold every vertex of the meshlet, as the engine's check asks.
float HoldingRadius(const meshopt_Bounds& b, const unsigned* vertexes, unsigned n, const std::vector<float>& pos) {
  double r2 = double(b.radius) * double(b.radius);
  for (unsigned i = 0; i < n; i++) {
    const float* p = &pos[size_t(vertexes[i]) * 3];
    const double dx = double(p[0]) - b.center[0], dy = double(p[1]) - b.center[1], dz = double(p[2]) - b.center[2];
    r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
  }
  const double r = std::sqrt(r2);
  float out = float(r);
  // Converting to float may round down and leave the farthest vertex just outside; one step up to
  // the next float prevents that.
  if (double(out) < r) out = std::nextafter(out, FLT_MAX);
  return out;
}

template <typename T> void Fill(Mems<T>& dest, const T* src, size_t n) {
  dest.setNumDiscard(int(n));
  if (n) std::memcpy(dest.data(), src, n * sizeof(T));
}

}  // namespace

bool BuildMeshlets(MeshRender& r) {
  r.delMeshlets();
  std::vector<float> pos;
  std::vector<unsigned> ind;
  if (r.tris < 1 || !Positions(r, pos) || !Indexes(r, ind)) return false;
  // The worst-case meshlet count; the three arrays are sized for it and cut down once the real
  // count is known.
  const size_t max = meshopt_buildMeshletsBound(ind.size(), MeshletMaxVertexes, MeshletMaxTriangles);
  std::vector<meshopt_Meshlet> ms(max);
  std::vector<unsigned> vertexes(max * MeshletMaxVertexes);
  std::vector<unsigned char> triangles(max * MeshletMaxTriangles * 3);
  const size_t count = meshopt_buildMeshlets(ms.data(), vertexes.data(), triangles.data(), ind.data(), ind.size(),
                                             pos.data(), size_t(r.vb.vtxNum), 12, MeshletMaxVertexes,
                                             MeshletMaxTriangles, 0);
  if (!count) return false;
  const meshopt_Meshlet& last = ms[count - 1];
  // Meshlets lie one after another, so the last one marks the end of the used data. Its triangle
  // bytes round up to a multiple of 4: 5 triangles take 15 bytes and occupy 16.
  vertexes.resize(last.vertex_offset + last.vertex_count);
  triangles.resize(last.triangle_offset + ((last.triangle_count * 3 + 3) & ~3u));
  r.meshlets.setNumDiscard(int(count));
  for (size_t i = 0; i < count; i++) {
    const meshopt_Meshlet& s = ms[i];
    const meshopt_Bounds b = meshopt_computeMeshletBounds(&vertexes[s.vertex_offset], &triangles[s.triangle_offset],
                                                          s.triangle_count, pos.data(), size_t(r.vb.vtxNum), 12);
    Meshlet& m = r.meshlets[int(i)];
    // Fields not assigned below stay zero.
    std::memset(&m, 0, sizeof m);
    m.firstVertex = s.vertex_offset;
    m.firstTriangle = s.triangle_offset;
    m.vertexCount = uint16_t(s.vertex_count);
    m.triangleCount = uint16_t(s.triangle_count);
    std::memcpy(m.center, b.center, 12);
    m.radius = HoldingRadius(b, &vertexes[s.vertex_offset], s.vertex_count, pos);
    for (int a = 0; a < 3; a++) m.coneAxis[a] = b.cone_axis_s8[a];
    m.coneCutoff = b.cone_cutoff_s8;
    // With one level, the level and parent spheres both repeat the meshlet's own.
    std::memcpy(m.lodCenter, b.center, 12);
    m.lodRadius = m.radius;
    std::memcpy(m.parentCenter, b.center, 12);
    m.parentRadius = m.radius;
    m.parentError = NoParent;
  }
  Fill(r.meshletVertexes, reinterpret_cast<const uint32_t*>(vertexes.data()), vertexes.size());
  Fill(r.meshletTriangles, triangles.data(), triangles.size());
  r.lodLevels = 1;
  r.skinned = 0;
  r.linkMeshletBuffers();
  r.meshletsChanged();
  return true;
}

}  // namespace ovmesh
