// Edge ribbons: every edge of an edge graph widened in the xy plane into a
// quad whose corners are mitred against the neighbouring edges (a straight
// continuation keeps the width, a right angle gives sqrt(2) times it), with
// a triangle filling each side of a junction, texture coordinates across and
// along the ribbon, or, in outline mode, the ribbon's outline as edges.
//
// Map: records | distance along the graph | corners | inflateEdges
#include <cmath>
#include <vector>

#include "engine/math/angle.h"
#include "engine/memory/index_groups.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

namespace {

constexpr float Eps = 1.0f / 32768;

// --- Records ---

struct EdgeUV {
  Vec p0, p1;
  Vec2 uv0, uv1;
  Color c0, c1;
};
struct TriUV {
  Vec p[3];
  Vec2 uv[3];
  Color c[3];
};
struct QuadUV {
  Vec p[4];
  Vec2 uv[4];
  Color c[4];
};

// A ribbon corner: its position and the signed offset across the ribbon
// (negative on the e side, positive on the n side).
struct Corner {
  Vec pos;
  float offset;
};

Vec2 Perp(const Vec2& d) {
  Vec2 p(d.y, -d.x);
  p.normalize();
  return p;
}

// --- Distance along the graph ---

std::vector<float> GraphDistance(const MeshBase& m, bool normalise) {
  std::vector<float> dist(size_t(m.vtxs), 0);
  std::vector<uint8_t> seen(size_t(m.vtxs), 0);
  IndexGroups around;
  m.vtxEdges(around, false);
  std::vector<int> stack;
  for (int start = 0; start < m.vtxs; start++) {
    if (seen[size_t(start)]) continue;
    seen[size_t(start)] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const int x = stack.back();
      stack.pop_back();
      const IndexGroup& g = around.group[x];
      for (int i = 0; i < g.count; i++) {
        const VecI2& e = m.edgeInd[g.elms[i]];
        const int y = e.x == x ? e.y : e.x;
        if (seen[size_t(y)]) continue;
        const float sign = e.x == x ? 1.0f : -1.0f;
        const Vec& px = m.vtxPos[x];
        const Vec& py = m.vtxPos[y];
        float L = (py - px).length();
        if (px.z > py.z && L != 0) {  // descending steps count for less
          const float k = 1 - std::fabs(px.z - py.z) / L;
          L *= 0.1f + 0.9f * k * k;
        }
        dist[size_t(y)] = dist[size_t(x)] + sign * L;
        seen[size_t(y)] = 1;
        stack.push_back(y);
      }
    }
  }
  if (!normalise || dist.empty()) return dist;
  float lo = dist[0], hi = dist[0];
  for (float d : dist) lo = std::min(lo, d), hi = std::max(hi, d);
  for (float& d : dist) d = hi > lo ? (d - lo) / (hi - lo) : 0;
  return dist;
}

// --- Corners ---

// The corner at vertex v on the side of perpendicular p, mitred against the
// neighbouring edge's perpendicular q when there is one.
Corner MakeCorner(const Vec& v, const Vec2& p, const Vec2* q, float width, float side) {
  if (!q) return {Vec(v.x + p.x * width, v.y + p.y * width, v.z), side * width};
  Vec2 dir = p + *q;
  if (!(dir.normalize() > 0)) dir = p;
  const float alpha = AngleDelta(p, *q);
  const float offset = width / std::max(std::cos(alpha / 2), 0.70710677f);
  return {Vec(v.x + dir.x * offset, v.y + dir.y * offset, v.z), side * offset};
}

// The neighbour of v just after (step 1) or before (step -1) other in v's
// angular list; -1 when v has fewer than two neighbours.
int Beside(const IndexGroups& around, int v, int other, int step) {
  const IndexGroup& g = around.group[v];
  if (g.count < 2) return -1;
  int at = 0;
  while (at < g.count && g.elms[at] != other) at++;
  if (at == g.count) return -1;
  return g.elms[(at + step + g.count) % g.count];
}

}  // namespace

// --- inflateEdges ---

MeshBase& MeshBase::inflateEdges(int u_mode, int v_mode, bool outline) {
  if (!vtxPos || !edgeInd || vtxs <= 0) return del();
  for (int e = 0; e < edges; e++)
    if (uint32_t(edgeInd[e].x) >= uint32_t(vtxs) || uint32_t(edgeInd[e].y) >= uint32_t(vtxs)) return del();
  IndexGroups around;
  vtxNeighbors(around, true);
  const std::vector<float> dist =
      v_mode == 2 || v_mode == 3 ? GraphDistance(*this, v_mode == 2) : std::vector<float>(size_t(vtxs), 0);
  const bool src_uv = vtxUV[0], src_color = vtxColor;
  auto colour = [&](int x) { return src_color ? vtxColor[x] : Color(255, 255, 255, 255); };
  auto uv = [&](int x, const Corner& c) {
    float u = 0, v = 0;
    if (u_mode == 3) u = c.offset;
    if (u_mode == 2) u = c.offset > 0 ? 1.0f : 0.0f;
    if (u_mode == 1 && src_uv) u = vtxUV[0][x].x;
    if (v_mode == 2 || v_mode == 3) v = dist[size_t(x)];
    if (v_mode == 1 && src_uv) v = vtxUV[0][x].y;
    return Vec2(u, v);
  };
  std::vector<EdgeUV> lines;
  std::vector<TriUV> tris_out;
  std::vector<QuadUV> quads_out;
  for (int e = edges - 1; e >= 0; e--) {
    const int g = edgeInd[e].x, h = edgeInd[e].y;
    if (g == h) continue;
    const float wg = vtxScalar ? vtxScalar[g] : 1, wh = vtxScalar ? vtxScalar[h] : 1;
    const Vec2 n = Perp(vtxPos[h].xy() - vtxPos[g].xy()), en = -n;
    const int t = Beside(around, g, h, 1), u = Beside(around, g, h, -1);
    const int k1 = Beside(around, h, g, -1), k2 = Beside(around, h, g, 1);
    Vec2 qt, qu, qk1, qk2;
    if (t >= 0) qt = Perp(vtxPos[t].xy() - vtxPos[g].xy());
    if (u >= 0) qu = Perp(vtxPos[g].xy() - vtxPos[u].xy());
    if (k1 >= 0) qk1 = Perp(vtxPos[h].xy() - vtxPos[k1].xy());
    if (k2 >= 0) qk2 = Perp(vtxPos[k2].xy() - vtxPos[h].xy());
    const Corner G1 = MakeCorner(vtxPos[g], en, t >= 0 ? &qt : nullptr, wg, -1);
    const Corner G2 = MakeCorner(vtxPos[g], n, u >= 0 ? &qu : nullptr, wg, 1);
    const Corner H1 = MakeCorner(vtxPos[h], en, k1 >= 0 ? &qk1 : nullptr, wh, -1);
    const Corner H2 = MakeCorner(vtxPos[h], n, k2 >= 0 ? &qk2 : nullptr, wh, 1);
    const Vec2 g1 = uv(g, G1), g2 = uv(g, G2), h1 = uv(h, H1), h2 = uv(h, H2);
    const Color cg = colour(g), ch = colour(h);
    if (outline) {
      lines.push_back({G1.pos, H1.pos, g1, h1, cg, ch});
      lines.push_back({H2.pos, G2.pos, h2, g2, ch, cg});
      if (around.group[g].count == 1) lines.push_back({G2.pos, G1.pos, g2, g1, cg, cg});
      if (around.group[h].count == 1) lines.push_back({H1.pos, H2.pos, h1, h2, ch, ch});
      continue;
    }
    // Junction triangles on the vertexes where other edges meet on both sides.
    auto junction = [&](int x, const Corner& a, const Corner& b, const Vec2& ua, const Vec2& ub, float sign) {
      const Vec mid = (a.pos + b.pos) * 0.5f;
      Vec2 centre((ua.x + ub.x) / 2, (ua.y + ub.y) / 2);
      if (v_mode == 3) centre.y = dist[size_t(x)] + sign * (mid - vtxPos[x]).length();
      tris_out.push_back({{a.pos, b.pos, vtxPos[x]}, {ua, ub, centre}, {colour(x), colour(x), colour(x)}});
    };
    if (t >= 0 && u >= 0 && t != u) junction(g, G1, G2, g1, g2, -1);
    if (k1 >= 0 && k2 >= 0 && k1 != k2) junction(h, H2, H1, h2, h1, 1);
    quads_out.push_back({{G1.pos, H1.pos, H2.pos, G2.pos}, {g1, h1, h2, g2}, {cg, ch, ch, cg}});
  }

  const bool make_uv = u_mode == 2 || u_mode == 3 || v_mode == 2 || v_mode == 3 ||
                       ((u_mode == 1 || v_mode == 1) && src_uv);
  const uint64_t comps = (make_uv ? MESH_VTX_UV0 : 0) | (src_color ? MESH_VTX_COLOR : 0);
  MeshBase out;
  if (outline) {
    out.create(int(lines.size() * 2), int(lines.size()), 0, 0, comps | MESH_EDGE_FLAG);
    for (size_t i = 0; i < lines.size(); i++) {
      const EdgeUV& l = lines[i];
      const int v = int(i * 2);
      out.vtxPos[v] = l.p0, out.vtxPos[v + 1] = l.p1;
      if (out.vtxUV[0]) out.vtxUV[0][v] = l.uv0, out.vtxUV[0][v + 1] = l.uv1;
      if (out.vtxColor) out.vtxColor[v] = l.c0, out.vtxColor[v + 1] = l.c1;
      out.edgeInd[i].set(v, v + 1);
      out.edgeFlag[i] = 2;
    }
  } else {
    const size_t vertexes = tris_out.size() * 3 + quads_out.size() * 4;
    out.create(int(vertexes), 0, int(tris_out.size()), int(quads_out.size()), comps);
    int v = 0;
    for (size_t i = 0; i < tris_out.size(); i++, v += 3) {
      for (int k = 0; k < 3; k++) {
        out.vtxPos[v + k] = tris_out[i].p[k];
        if (out.vtxUV[0]) out.vtxUV[0][v + k] = tris_out[i].uv[k];
        if (out.vtxColor) out.vtxColor[v + k] = tris_out[i].c[k];
      }
      out.triInd[i].set(v, v + 1, v + 2);
    }
    for (size_t i = 0; i < quads_out.size(); i++, v += 4) {
      for (int k = 0; k < 4; k++) {
        out.vtxPos[v + k] = quads_out[i].p[k];
        if (out.vtxUV[0]) out.vtxUV[0][v + k] = quads_out[i].uv[k];
        if (out.vtxColor) out.vtxColor[v + k] = quads_out[i].c[k];
      }
      out.quadInd[i].set(v, v + 1, v + 2, v + 3);
    }
    out.setVtxDup(0, Eps, 0.9999995f);
  }
  out.weldVtx(MESH_VTX_UV0 | MESH_VTX_UV1 | MESH_VTX_UV2 | MESH_VTX_UV3, Eps, 0.9999995f);
  swap(out);
  return *this;
}

}  // namespace OV
