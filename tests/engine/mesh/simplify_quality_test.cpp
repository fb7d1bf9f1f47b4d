// Simplification quality against meshoptimizer's simplifier on the same
// meshes at the same triangle targets: the assimp test models Wuson and the
// spider, and a generated terrain. The symmetric Hausdorff distance of each
// result to its source (point samples on both surfaces) is reported for
// both; ours stays within twice meshoptimizer's. With keep_border the border
// edges of the result are the source's, bit for bit.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/mesh/simplify.h"
#include "tests/engine/mesh/surface_distance.h"

using namespace OV;
using ov_test::Hausdorff;
using ov_test::TriSurface;
using ov_test::Terrain;
using ov_test::ToMesh;
using ov_test::FromMesh;
using ov_test::ImportSurface;

namespace {

TriSurface Ours(const TriSurface& src, double keep, bool keep_border) {
  MeshBase m, out;
  ToMesh(src, m);
  SimplifySettings s;
  s.intensity = float(1 - keep);
  s.max_error = 1e30f;  // the triangle target alone ends the run
  s.keep_border = keep_border;
  m.simplify(s, &out);
  return FromMesh(out);
}

TriSurface Peer(const TriSurface& src, double keep, bool keep_border) {
  TriSurface out;
  out.pos = src.pos;
  out.ind.resize(src.ind.size());
  const size_t target = size_t(std::llround(double(src.ind.size() / 3) * keep)) * 3;
  float error = 0;
  out.ind.resize(meshopt_simplify(out.ind.data(), src.ind.data(), src.ind.size(), &src.pos[0].x, src.pos.size(),
                                  sizeof(Vec), target, 1.f, keep_border ? meshopt_SimplifyLockBorder : 0, &error));
  return out;
}

// Edges as pairs of exact positions, with their number of triangles.
using PosKey = std::tuple<uint32_t, uint32_t, uint32_t>;
using PosEdge = std::pair<PosKey, PosKey>;
std::map<PosEdge, int> EdgeUses(const TriSurface& s) {
  auto key = [&](uint32_t v) {
    uint32_t b[3];
    std::memcpy(b, &s.pos[v], sizeof(b));
    return PosKey(b[0], b[1], b[2]);
  };
  std::map<PosEdge, int> uses;
  for (size_t t = 0; t < s.ind.size(); t += 3)
    for (int k = 0; k < 3; k++) {
      PosKey a = key(s.ind[t + size_t(k)]), b = key(s.ind[t + size_t((k + 1) % 3)]);
      if (b < a) std::swap(a, b);
      uses[{a, b}]++;
    }
  return uses;
}

std::set<PosEdge> BorderEdges(const TriSurface& s) {
  std::set<PosEdge> out;
  for (const auto& [edge, n] : EdgeUses(s))
    if (n == 1) out.insert(edge);
  return out;
}

struct Source {
  const char* name;
  TriSurface surface;
};

std::vector<Source> Sources() {
  std::vector<Source> out;
  for (const char* file : {"PLY/Wuson.ply", "OBJ/spider.obj"}) {
    Source s{file, {}};
    if (ImportSurface(file, s.surface)) out.push_back(std::move(s));
  }
  out.push_back({"terrain 96 x 96", Terrain(96)});
  return out;
}

}  // namespace

TEST(SimplifyQuality, WithinTwiceThePeersError) {
  const std::vector<Source> sources = Sources();
  ASSERT_EQ(sources.size(), 3u) << "the assimp test models are missing";
  for (const Source& src : sources) {
    const size_t tris = src.surface.ind.size() / 3;
    for (double keep : {0.5, 0.25}) {
      const TriSurface ours = Ours(src.surface, keep, false), peer = Peer(src.surface, keep, false);
      const double e_ours = Hausdorff(src.surface, ours), e_peer = Hausdorff(src.surface, peer);
      std::printf("[ quality  ] %-16s %5zu tris -> %3.0f%%: ours %5zu tris, error %.5f; meshoptimizer %5zu tris, error %.5f\n",
                  src.name, tris, keep * 100, ours.ind.size() / 3, e_ours, peer.ind.size() / 3, e_peer);
      // The same work: no more triangles left than the target (or the peer's count, when it stopped short).
      const size_t target = size_t(std::llround(double(tris) * keep));
      EXPECT_LE(ours.ind.size() / 3, std::max(target, peer.ind.size() / 3) + 2) << src.name << " " << keep;
      EXPECT_LE(e_ours, 2 * e_peer + 1e-6) << src.name << " at " << keep;
    }
  }
}

TEST(SimplifyQuality, KeepBorderLeavesBordersBitIdentical) {
  for (const Source& src : Sources()) {
    // The simplifier welds positions within its tolerance first (Wuson has
    // cracks narrower than that): the border is the welded source's.
    MeshBase welded;
    ToMesh(src.surface, welded);
    welded.weldVtx(0, SimplifySettings().weld_pos_eps);
    const TriSurface source = FromMesh(welded);
    const auto before = BorderEdges(source);
    EXPECT_FALSE(before.empty()) << src.name;
    for (double keep : {0.5, 0.25}) {
      const TriSurface ours = Ours(source, keep, true);
      EXPECT_LT(ours.ind.size(), source.ind.size()) << src.name;
      // Every source border edge is still there, its ends bit for bit, and
      // no other border appeared. (Nothing keeps the surface manifold, so an
      // interior triangle may come to lean on a border edge too.)
      const auto edges = EdgeUses(ours);
      int lost = 0, added = 0;
      for (const auto& e : before) lost += !edges.count(e);
      for (const auto& [e, n] : edges) added += n == 1 && !before.count(e);
      EXPECT_EQ(lost, 0) << src.name << " at " << keep << ": of " << before.size() << " border edges";
      EXPECT_EQ(added, 0) << src.name << " at " << keep;
    }
  }
}
