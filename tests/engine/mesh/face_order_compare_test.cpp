// The face adjacency, ReorderFacesForCache and optimize's face pass give,
// output for output, what their previous forms give (previous_face_order.cpp):
// on shuffled grids with flipped faces, generated shapes, real meshes, random
// soups of few vertexes (non-manifold sides, repeated, -1 and out-of-range
// corners, quads, duplicate maps) and random reorder inputs (any adjacency,
// subsets, cache sizes and restarts). Where every corner is a vertex and the
// triangles as they came (quads split) miss a FIFO cache of 64 less than the
// previous order, optimize keeps them.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <random>
#include <string>
#include <vector>

#include "engine/geometry/shapes.h"
#include "engine/mesh/face_reorder.h"
#include "engine/mesh/mesh_base.h"
#include "tests/engine/mesh/previous_face_order.h"

using namespace OV;

namespace {

// Runs the current face code and its reference side by side on equal inputs and demands equal
// results. Generators build the meshes, and three comparisons take each one: the adjacency arrays,
// the reorder's status and remap, and the triangles left by optimize. Each comparison works on its
// own copies, so the source mesh stays as generated for the next. The random engines have fixed
// seeds and the case names carry the loop number, so a failing case can be found again.
constexpr uint32_t None = 0xFFFFFFFFu;

// A null array becomes an empty list, so a component that is missing on both sides compares equal
// without being read.
std::vector<int> Ints(const int* p, int64_t n) { return p ? std::vector<int>(p, p + n) : std::vector<int>(); }

void ShuffledGrid(MeshBase& m, std::mt19937& rng) {
  m.createPlane(2 + int(rng() % 40), 2 + int(rng() % 40));
  m.quadToTri(2);
  const bool shuffle = rng() % 4 != 0;
  // A Fisher-Yates shuffle: each face from the last down swaps with one at or before it. One grid
  // in four keeps its row order.
  for (int t = m.tris - 1; shuffle && t > 0; t--) std::swap(m.triInd[t], m.triInd[int(rng() % unsigned(t + 1))]);
  const unsigned flips = rng() % 3;  // none, a few, many faces wound the other way
  // Swapping two corners reverses the winding, so the face's sides then run the same way as its
  // unflipped neighbours' sides. The rate is about one face in 50 for flips 1 and one in 3 for
  // flips 2.
  for (int t = 0; flips && t < m.tris; t++)
    if (rng() % (flips == 1 ? 50 : 3) == 0) std::swap(m.triInd[t].x, m.triInd[t].y);
}

// Few vertexes, many faces: sides shared by several faces, both ways round.
void Soup(MeshBase& m, std::mt19937& rng, bool quads, bool bad_corners, bool positions) {
  const int vtxs = 1 + int(rng() % 10);
  const int tris = int(rng() % 30), quad_count = quads ? int(rng() % 8) : 0;
  m.create(vtxs, 0, tris, quad_count, 0);
  auto corner = [&] {
    // About one corner in twelve is bad: half of those are -1, the rest lie from the vertex count
    // to two past it.
    if (bad_corners && rng() % 12 == 0) return rng() % 2 ? -1 : vtxs + int(rng() % 3);
    return int(rng() % unsigned(vtxs));
  };
  for (int v = 0; v < vtxs; v++) m.vtxPos[v].set(float(rng() % 5), float(rng() % 5), float(rng() % 5));
  for (int t = 0; t < tris; t++) m.triInd[t].set(corner(), corner(), corner());
  for (int q = 0; q < quad_count; q++) m.quadInd[q] = VecI4(corner(), corner(), corner(), corner());
  // Dropping the positions covers meshes that have corners but no vertex coordinates.
  if (!positions) m.exclude(MESH_VTX_POSITION);
}

void MakeShape(MeshBase& m, int which, int resolution) {
  switch (which) {
    case 0: m.createIcoBall(Ball(1, VecZero), 0, resolution); break;
    case 1: m.createCubeBall(Ball(1, VecZero), 0, resolution); break;
    case 2: m.createTorus(Torus(1, 0.3f, Vec(0, 1, 0), VecZero), 0, 3 + resolution * 2, 3 + resolution); break;
    default: m.createIcoHalfBall(Ball(1, VecZero), 0, resolution); break;
  }
}

// A real mesh, its corners at one position joined into one vertex.
bool Real(const std::string& name, MeshBase& m) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(std::string(OV_ASSIMP_MODELS) + "/" + name,
                                           aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
  if (!scene || !scene->mNumMeshes) return false;
  const aiMesh* mesh = scene->mMeshes[0];
  std::vector<int> rep(mesh->mNumVertices);
  std::vector<Vec> pos;
  for (unsigned v = 0; v < mesh->mNumVertices; v++) {
    const Vec p(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z);
    // Assumes the position is new, which gives it the next free number. A match in the scan
    // replaces that number, and the vertex is stored only if it still stands. Positions A, B, A
    // give rep 0, 1, 0 and two stored vertexes.
    rep[v] = int(pos.size());
    for (size_t o = 0; o < pos.size(); o++)
      if (pos[o] == p) rep[v] = int(o);
    if (rep[v] == int(pos.size())) pos.push_back(p);
  }
  int tris = 0;
  // Triangulation leaves points and lines as they are, so three-cornered faces are counted first
  // to size the mesh exactly.
  for (unsigned f = 0; f < mesh->mNumFaces; f++) tris += mesh->mFaces[f].mNumIndices == 3;
  m.create(int(pos.size()), 0, tris, 0, 0);
  for (size_t v = 0; v < pos.size(); v++) m.vtxPos[v] = pos[v];
  int t = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; f++)
    if (mesh->mFaces[f].mNumIndices == 3) {
      const unsigned* c = mesh->mFaces[f].mIndices;
      m.triInd[t++].set(rep[c[0]], rep[c[1]], rep[c[2]]);
    }
  return true;
}

struct Adjacencies {
  std::vector<int> tri_face, quad_face, tri_edge, quad_edge, edge_ind, edge_face;
  bool operator==(const Adjacencies&) const = default;
};

// Reads each array as one flat run of ints, three per triangle, four per quad and two per edge.
// The null test comes before the first element's address is taken.
Adjacencies Read(const MeshBase& m) {
  return {Ints(m.triAdjFace ? &m.triAdjFace[0].x : nullptr, int64_t(m.tris) * 3),
          Ints(m.quadAdjFace ? &m.quadAdjFace[0].x : nullptr, int64_t(m.quads) * 4),
          Ints(m.triAdjEdge ? &m.triAdjEdge[0].x : nullptr, int64_t(m.tris) * 3),
          Ints(m.quadAdjEdge ? &m.quadAdjEdge[0].x : nullptr, int64_t(m.quads) * 4),
          Ints(m.edgeInd ? &m.edgeInd[0].x : nullptr, int64_t(m.edges) * 2),
          Ints(m.edgeAdjFace ? &m.edgeAdjFace[0].x : nullptr, int64_t(m.edges) * 2)};
}

// Every mode of setAdjacencies on a copy each, against the reference.
void CompareAdjacency(const MeshBase& src, const std::string& name) {
  const bool modes[][2] = {{true, false}, {false, true}, {true, true}};
  for (const auto& mode : modes) {
    // Fresh copies for each mode, so arrays made by the previous mode cannot hide one that this
    // mode fails to make.
    MeshBase ours, theirs;
    ours.copy(src);
    theirs.copy(src);
    ours.setAdjacencies(mode[0], mode[1]);
    ov_previous::SetAdjacencies(theirs, mode[0], mode[1]);
    ASSERT_TRUE(Read(ours) == Read(theirs)) << name << " faces " << mode[0] << " edges " << mode[1];
  }
}

void CompareReorder(const std::vector<int32_t>& ind, const std::vector<uint32_t>& adj, const uint32_t* attributes,
                    uint32_t cache, uint32_t restart, const std::string& name) {
  const uint32_t faces = uint32_t(ind.size() / 3);
  // The -7 fill marks entries that were never written, and the extra entry at the end shows a
  // write one past the faces if the two sides differ there.
  std::vector<int32_t> ours(faces + 1, -7), theirs(faces + 1, -7);
  const uint32_t a = ReorderFacesForCache(ind.data(), faces, adj.data(), attributes, ours.data(), cache, restart);
  const uint32_t b = ov_previous::ReorderFaces(ind.data(), faces, adj.data(), attributes, theirs.data(), cache, restart);
  ASSERT_EQ(a, b) << name << " cache " << cache << " restart " << restart;
  // After a failure status the remap contents are not compared; equal codes are enough.
  if (!a) {
    ASSERT_EQ(ours, theirs) << name << " cache " << cache << " restart " << restart;
  }
}

float Acmr(const std::vector<int>& ind, int vtxs) {
  // ACMR is cache misses per triangle, so lower is better and 3 is the worst. The analysis needs
  // indexes below the vertex count, which the caller checks first.
  return meshopt_analyzeVertexCache(reinterpret_cast<const unsigned*>(ind.data()), ind.size(), size_t(vtxs), 64, 0, 0)
      .acmr;
}

void CompareOptimize(const MeshBase& src, const std::string& name) {
  MeshBase ours, theirs;
  ours.copy(src);
  theirs.copy(src);
  // Runs the face pass without the vertex pass, so vertex numbers stay the same and corners can be
  // compared directly.
  ours.optimize(true, false);
  ov_previous::OptimizeFaces(theirs);
  ASSERT_EQ(ours.tris, theirs.tris) << name;
  ASSERT_EQ(ours.componentMask(), theirs.componentMask()) << name;
  std::vector<int> expected = Ints(theirs.triInd ? &theirs.triInd[0].x : nullptr, int64_t(theirs.tris) * 3);
  // Repeats the quad split on a third copy to get the triangle order that optimize started from.
  MeshBase input;
  input.copy(src);
  input.quadToTri(2);
  const std::vector<int> as_came = Ints(input.triInd ? &input.triInd[0].x : nullptr, int64_t(input.tris) * 3);
  // The order as it came is a candidate only if the reference dropped no face and each corner is a
  // real vertex; otherwise its miss rate could not be measured or compared.
  bool vertexes = input.tris == theirs.tris && !as_came.empty();
  for (int c : as_came) vertexes = vertexes && c >= 0 && c < input.vtxs;
  // The comparison is strict, so on a tie the reference order is the expected one.
  if (vertexes && Acmr(as_came, input.vtxs) < Acmr(expected, input.vtxs)) expected = as_came;
  ASSERT_EQ(Ints(ours.triInd ? &ours.triInd[0].x : nullptr, int64_t(ours.tris) * 3), expected) << name;
}

// A mesh's own corners and adjacency, under a few cache sizes and restarts,
// with and without subsets.
void CompareReorderOn(const MeshBase& src, std::mt19937& rng, const std::string& name) {
  // The first triangle's address is taken below, so a mesh without triangles has to stop here.
  if (src.tris < 1) return;
  MeshBase m;
  m.copy(src);
  m.setAdjacencies(true, false);
  const std::vector<int32_t> ind(&m.triInd[0].x, &m.triInd[0].x + int64_t(m.tris) * 3);
  // Seen as unsigned, a neighbour of -1 becomes 0xFFFFFFFF, the value that stands for no
  // neighbour.
  const std::vector<uint32_t> adj(reinterpret_cast<uint32_t*>(&m.triAdjFace[0].x),
                                  reinterpret_cast<uint32_t*>(&m.triAdjFace[0].x) + int64_t(m.tris) * 3);
  // The last pair is drawn from 0 to 69 for each mesh, so it can include a cache of 0 or a restart
  // above the cache size.
  const uint32_t settings[][2] = {{64, 64}, {64, 0}, {16, 8}, {3, 1}, {uint32_t(rng() % 70), uint32_t(rng() % 70)}};
  std::vector<uint32_t> attributes(size_t(m.tris));
  uint32_t id = 0;
  // Ids never go down, so each subset is one unbroken run of faces. About one face in five starts
  // a new one, giving for example 0, 0, 1, 1, 1, 2.
  for (auto& a : attributes) a = rng() % 5 ? id : ++id;
  for (const auto& s : settings) {
    CompareReorder(ind, adj, nullptr, s[0], s[1], name);
    CompareReorder(ind, adj, attributes.data(), s[0], s[1], name + " (subsets)");
  }
}

}  // namespace

TEST(FaceOrderCompare, MeshesGiveThePreviousAdjacencyOrderAndOptimize) {
  std::mt19937 rng(51);
  for (int i = 0; i < 400; i++) {
    MeshBase m;
    ShuffledGrid(m, rng);
    const std::string name = "grid " + std::to_string(i);
    CompareAdjacency(m, name);
    CompareOptimize(m, name);
    CompareReorderOn(m, rng, name);
    // A failed ASSERT returns from its helper but not from this test, so the loop has to stop
    // itself.
    if (HasFatalFailure()) return;
  }
  for (int which = 0; which < 4; which++)
    for (int resolution = 0; resolution < 6; resolution++) {
      MeshBase m;
      MakeShape(m, which, resolution);
      const std::string name = "shape " + std::to_string(which) + " at " + std::to_string(resolution);
      CompareAdjacency(m, name);
      CompareOptimize(m, name);
      CompareReorderOn(m, rng, name);
      if (HasFatalFailure()) return;
    }
  for (const char* file : {"PLY/Wuson.ply", "OBJ/spider.obj"}) {
    MeshBase m;
    ASSERT_TRUE(Real(file, m)) << file;
    CompareAdjacency(m, file);
    CompareOptimize(m, file);
    CompareReorderOn(m, rng, file);
  }
}

TEST(FaceOrderCompare, SmallMeshesAtTheEdgesOfThePairingRules) {
  // Each pairs its sides in a way the plain-triangle pairing must either get
  // right or leave to the general rules.
  struct Case {
    const char* name;
    int vtxs;
    std::vector<VecI> tris;
  } cases[] = {
      // The two sides of a triangle list each other three times and keep no
      // neighbour: they start the order before the pair beside them.
      {"two-sided triangle beside a pair", 7, {{3, 4, 5}, {5, 4, 6}, {0, 1, 2}, {2, 1, 0}}},
      {"closed tetrahedron", 4, {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}},
      {"one face listed twice: two sides each way", 4, {{0, 1, 2}, {0, 1, 2}, {2, 1, 3}}},
      {"two faces against one side", 4, {{0, 1, 2}, {1, 0, 3}, {1, 0, 2}}},
      {"strip with a face turned over", 6, {{0, 1, 2}, {2, 1, 3}, {3, 2, 4}, {3, 4, 5}}},
      {"fan about one vertex", 6, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}}},
      {"repeated corner", 4, {{0, 1, 1}, {1, 0, 2}, {2, 0, 3}}},
      {"corner past the vertexes", 3, {{0, 1, 2}, {2, 1, 3}}},
  };
  std::mt19937 rng(2);
  for (const Case& c : cases) {
    MeshBase m;
    m.create(c.vtxs, 0, int(c.tris.size()), 0, 0);
    // Places the vertexes on a grid three wide, so no two share a position: vertex 4 is at (1, 1,
    // 0) and vertex 5 at (2, 1, 1).
    for (int v = 0; v < c.vtxs; v++) m.vtxPos[v].set(float(v % 3), float(v / 3), float(v % 2));
    for (int t = 0; t < m.tris; t++) m.triInd[t] = c.tris[size_t(t)];
    CompareAdjacency(m, c.name);
    CompareOptimize(m, c.name);
    CompareReorderOn(m, rng, c.name);
  }
}

TEST(FaceOrderCompare, SoupsOfFewVertexesGiveThePreviousAdjacencyAndOrder) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; i++) {
    MeshBase m;
    // The options go by 3, 2 and 5, and the duplicate map below by 7. These share no factor, so
    // each combination comes up once in every 210 soups, at least 14 times in the whole run.
    const bool quads = i % 3 == 0, bad = i % 2 == 0, positions = i % 5 != 0;
    Soup(m, rng, quads, bad, positions);
    if (i % 7 == 0) {
      m.include(MESH_VTX_DUP);
      // A vertex maps to itself or to an earlier one, so vertex 0 always maps to itself and vertex
      // 3 to one of 0 to 3.
      for (int v = 0; v < m.vtxs; v++) m.vtxDup[v] = int(rng() % unsigned(v + 1));
    }
    const std::string name = "soup " + std::to_string(i);
    CompareAdjacency(m, name);
    // The direct reorder comparison passes on triangle corners and triangle neighbours alone, so
    // soups with quads or a duplicate map skip it.
    if (!quads && !m.vtxDup) CompareReorderOn(m, rng, name);
    CompareOptimize(m, name);
    if (HasFatalFailure()) return;
  }
}

TEST(FaceOrderCompare, AnyReorderInputGivesThePreviousStatusAndOrder) {
  // Adjacency as it comes: one-way links, faces listed twice, links to
  // degenerate faces, neighbours past the faces; corners -1, repeated, or far
  // past the faces (no per-vertex table fits those).
  std::mt19937 rng(1500);
  for (int i = 0; i < 1500; i++) {
    const uint32_t faces = 1 + rng() % 40;
    // Two billion still fits a signed 32-bit corner, but a table with an entry for each vertex
    // would take gigabytes.
    const int32_t vtxs = i % 4 == 0 ? 2000000000 : int32_t(1 + rng() % 30);
    std::vector<int32_t> ind(faces * 3);
    std::vector<uint32_t> adj(faces * 3);
    for (auto& c : ind) c = rng() % 15 == 0 ? -1 : int32_t(rng() % uint32_t(vtxs));
    // A third of the links are empty. Of the rest about one in 60 points at or just past the face
    // count, and the others name a random face that need not link back.
    for (auto& a : adj) a = rng() % 3 == 0 ? None : rng() % 60 == 0 ? faces + rng() % 3 : rng() % faces;
    std::vector<uint32_t> attributes(faces);
    uint32_t id = 0;
    for (auto& a : attributes) a = rng() % 4 ? id : ++id;
    // One input in eight has a cache of 0, the others 1 to 70, while the restart runs from 0 to 79
    // and so can exceed the cache.
    const uint32_t cache = rng() % 8 == 0 ? 0 : 1 + rng() % 70, restart = rng() % 80;
    const std::string name = "input " + std::to_string(i);
    CompareReorder(ind, adj, nullptr, cache, restart, name);
    CompareReorder(ind, adj, attributes.data(), cache, restart, name + " (subsets)");
    if (HasFatalFailure()) return;
  }
}
