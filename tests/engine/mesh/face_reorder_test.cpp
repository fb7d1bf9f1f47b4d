// Vertex-cache face order: ReorderFacesForCache's status codes, neighbour
// rules and remap, and MeshBase::optimize on real and generated meshes, with
// meshoptimizer's cache analysis (same FIFO size) as the judge of quality.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <random>
#include <string>
#include <vector>

#include "engine/mesh/face_reorder.h"
#include "engine/mesh/mesh_base.h"
#include "tests/engine/mesh/mesh_fixture.h"

using namespace OV;

namespace {

constexpr uint32_t NoIndex = 0xFFFFFFFFu;

std::vector<int32_t> Reorder(const std::vector<int32_t>& ind, const std::vector<uint32_t>& adj, uint32_t cache = 64,
                             uint32_t restart = 64, uint32_t* status = nullptr) {
  std::vector<int32_t> remap(ind.size() / 3, -7);
  const uint32_t s =
      ReorderFacesForCache(ind.data(), uint32_t(ind.size() / 3), adj.data(), nullptr, remap.data(), cache, restart);
  if (status) *status = s;
  return remap;
}

// Corner lists and face adjacency of a mesh, as the reorder takes them.
void Arrays(MeshBase& m, std::vector<int32_t>& ind, std::vector<uint32_t>& adj) {
  m.setAdjacencies(true, false);
  ind.assign(&m.triInd[0].x, &m.triInd[0].x + m.tris * 3);
  adj.assign(reinterpret_cast<uint32_t*>(&m.triAdjFace[0].x), reinterpret_cast<uint32_t*>(&m.triAdjFace[0].x) + m.tris * 3);
}

std::vector<unsigned> Indexes(const MeshBase& m) {
  std::vector<unsigned> out;
  for (int t = 0; t < m.tris; t++)
    for (int k = 0; k < 3; k++) out.push_back(unsigned((&m.triInd[t].x)[k]));
  return out;
}

float Acmr(const std::vector<unsigned>& ind, int vtxs) {
  return meshopt_analyzeVertexCache(ind.data(), ind.size(), size_t(vtxs), 64, 0, 0).acmr;
}

// Each triangle rotated to its smallest corner first, then all sorted: the
// triangle set regardless of order and rotation.
std::vector<std::array<Vec, 3>> TriangleSet(const MeshBase& m) {
  std::vector<std::array<Vec, 3>> out;
  for (int t = 0; t < m.tris; t++) {
    std::array<Vec, 3> p = {m.vtxPos[m.triInd[t].x], m.vtxPos[m.triInd[t].y], m.vtxPos[m.triInd[t].z]};
    auto less = [](const Vec& a, const Vec& b) {
      return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    };
    int first = 0;
    for (int k = 1; k < 3; k++)
      if (less(p[k], p[first])) first = k;
    std::rotate(p.begin(), p.begin() + first, p.end());
    out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    for (int k = 0; k < 3; k++) {
      if (a[k].x != b[k].x) return a[k].x < b[k].x;
      if (a[k].y != b[k].y) return a[k].y < b[k].y;
      if (a[k].z != b[k].z) return a[k].z < b[k].z;
    }
    return false;
  });
  return out;
}

bool Import(const std::string& name, MeshBase& m) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(std::string(OV_ASSIMP_MODELS) + "/" + name,
                                           aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
  if (!scene) return false;
  int vtxs = 0, tris = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) vtxs += int(scene->mMeshes[i]->mNumVertices), tris += int(scene->mMeshes[i]->mNumFaces);
  m.create(vtxs, 0, tris, 0, 0);
  int v0 = 0, t = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) {
    const aiMesh* mesh = scene->mMeshes[i];
    for (unsigned v = 0; v < mesh->mNumVertices; v++)
      m.vtxPos[v0 + int(v)].set(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z);
    for (unsigned f = 0; f < mesh->mNumFaces; f++)
      if (mesh->mFaces[f].mNumIndices == 3) {
        const unsigned* c = mesh->mFaces[f].mIndices;
        m.triInd[t++].set(v0 + int(c[0]), v0 + int(c[1]), v0 + int(c[2]));
      }
    v0 += int(mesh->mNumVertices);
  }
  MeshBase copy;
  copy.create(vtxs, 0, t, 0, 0);
  for (int i = 0; i < vtxs; i++) copy.vtxPos[i] = m.vtxPos[i];
  for (int i = 0; i < t; i++) copy.triInd[i] = m.triInd[i];
  m.swap(copy);
  // Corners that meet at one position are one vertex (the files split them by UV and normal).
  std::vector<unsigned> remap(size_t(m.vtxs));
  const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, size_t(m.vtxs), m.vtxPos, size_t(m.vtxs), sizeof(Vec));
  MeshBase welded;
  welded.create(int(unique), 0, m.tris, 0, 0);
  for (int i = 0; i < m.vtxs; i++) welded.vtxPos[remap[size_t(i)]] = m.vtxPos[i];
  for (int t = 0; t < m.tris; t++)
    welded.triInd[t].set(int(remap[size_t(m.triInd[t].x)]), int(remap[size_t(m.triInd[t].y)]), int(remap[size_t(m.triInd[t].z)]));
  m.swap(welded);
  return true;
}

// A grid of quads split into triangles in row order, or the triangles shuffled.
void Grid(MeshBase& m, int n, bool shuffle, unsigned seed = 7) {
  m.createPlane(n, n);
  m.quadToTri(2);
  std::mt19937 rng(seed);
  for (int t = m.tris - 1; shuffle && t > 0; t--) std::swap(m.triInd[t], m.triInd[int(rng() % unsigned(t + 1))]);
}

}  // namespace

// --- ReorderFacesForCache ---

TEST(ReorderFaces, StatusCodes) {
  const int32_t ind[6] = {0, 1, 2, 2, 1, 3};
  const uint32_t ok_adj[6] = {NoIndex, 1, NoIndex, 0, NoIndex, NoIndex};
  const uint32_t far_adj[6] = {NoIndex, 5, NoIndex, 0, NoIndex, NoIndex};
  const uint32_t split_attr[2] = {7, 7};
  int32_t remap[2];
  struct Case {
    const char* name;
    uint32_t faces;
    const uint32_t* adj;
    const uint32_t* attributes;
    uint32_t status;
  } cases[] = {
      {"success", 2, ok_adj, nullptr, 0},
      {"one subset by attribute", 2, ok_adj, split_attr, 0},
      {"no faces", 0, ok_adj, nullptr, REORDER_NO_SUBSETS},
      {"neighbour past the faces", 2, far_adj, nullptr, REORDER_OUT_OF_RANGE},
      // Refused from the counts alone: nothing is read or allocated.
      {"subset end above 2^32 - 2", 0xFFFFFFFFu, ok_adj, nullptr, REORDER_SUBSET_OVERFLOW},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReorderFacesForCache(ind, c.faces, c.adj, c.attributes, remap, 64, 64), c.status) << c.name;
  EXPECT_EQ(REORDER_NO_SUBSETS, 0x80000003u);
  EXPECT_EQ(REORDER_OUT_OF_RANGE, 0x8000FFFFu);
}

TEST(ReorderFaces, NeighbourRulesShowInTheOrder) {
  // Face 1 is alone; faces 0 and 2 share the edge 1-2. List 0 (no neighbours)
  // is tried first, and each list takes its newest face first.
  struct Case {
    const char* name;
    std::vector<int32_t> ind;
    std::vector<uint32_t> adj;
    std::vector<int32_t> remap;
  } cases[] = {
      {"single triangle", {0, 1, 2}, {NoIndex, NoIndex, NoIndex}, {0}},
      {"shared edge, opposite direction: neighbours",
       {0, 1, 2, 5, 6, 7, 2, 1, 3},
       {NoIndex, 2, NoIndex, NoIndex, NoIndex, NoIndex, 0, NoIndex, NoIndex},
       {1, 2, 0}},
      {"shared edge, same direction: not neighbours",
       {0, 1, 2, 5, 6, 7, 1, 2, 3},
       {NoIndex, 2, NoIndex, NoIndex, NoIndex, NoIndex, 0, NoIndex, NoIndex},
       {2, 1, 0}},
      {"neighbour that does not list the face back",
       {0, 1, 2, 5, 6, 7, 2, 1, 3},
       {NoIndex, 2, NoIndex, NoIndex, NoIndex, NoIndex, NoIndex, NoIndex, NoIndex},
       {2, 1, 0}},
      {"repeated corner: no neighbours",
       {0, 1, 2, 5, 6, 7, 2, 1, 1},
       {NoIndex, 2, NoIndex, NoIndex, NoIndex, NoIndex, 0, NoIndex, NoIndex},
       {2, 1, 0}},
      {"-1 corner: placed nowhere, the last entry stays empty",
       {0, 1, 2, 5, 6, 7, 2, 1, -1},
       {NoIndex, NoIndex, NoIndex, NoIndex, NoIndex, NoIndex, NoIndex, NoIndex, NoIndex},
       {1, 0, -1}},
  };
  for (const Case& c : cases) {
    uint32_t status = 1;
    EXPECT_EQ(Reorder(c.ind, c.adj, 64, 64, &status), c.remap) << c.name;
    EXPECT_EQ(status, 0u) << c.name;
  }
}

TEST(ReorderFaces, RestartAboveTheCacheSizeNeverTakesTheBranch) {
  MeshBase m;
  m.createPlane(4, 4);
  m.quadToTri(2);
  std::vector<int32_t> ind;
  std::vector<uint32_t> adj;
  Arrays(m, ind, adj);
  // 18 faces on 16 vertexes: a run and its misses never pass 64, so a limit of
  // 64 (restart 0) behaves as no limit, which a wrapped difference must give.
  const auto unlimited = Reorder(ind, adj, 64, 0);
  EXPECT_EQ(Reorder(ind, adj, 64, 65), unlimited);
  EXPECT_EQ(Reorder(ind, adj, 64, 1000), unlimited);
  EXPECT_NE(Reorder(ind, adj, 64, 64), unlimited) << "a zero limit resumes at the branch";
  for (const auto& r : {unlimited, Reorder(ind, adj, 64, 64)}) {
    std::vector<int32_t> sorted = r;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < int(sorted.size()); i++) ASSERT_EQ(sorted[i], i) << "every face once";
  }
}

// --- optimize ---

TEST(Optimize, QuadsBecomeTrianglesInCacheOrderWithVertexesByFirstUse) {
  MeshBase m;
  m.createPlane(5, 5, MESH_VTX_UV0);
  MeshBase before;
  before.copy(m);
  before.quadToTri(2);
  m.optimize();
  EXPECT_EQ(m.quads, 0);
  ASSERT_EQ(m.tris, 32);
  EXPECT_EQ(m.componentMask() & MESH_TRI_ALL, MESH_TRI_INDEX) << "only corners survive the rebuild";
  int next = 0;
  std::vector<bool> seen(size_t(m.vtxs), false);
  for (int t = 0; t < m.tris; t++)
    for (int k = 0; k < 3; k++) {
      const int v = (&m.triInd[t].x)[k];
      if (seen[size_t(v)]) continue;
      ASSERT_EQ(v, next++) << "first use gives the next number";
      seen[size_t(v)] = true;
    }
  EXPECT_EQ(TriangleSet(m), TriangleSet(before)) << "the same surface";
  // Texture coordinates travel with their vertexes.
  for (int i = 0; i < m.vtxs; i++) EXPECT_FLOAT_EQ(m.vtxUV[0][i].y, 1 - m.vtxPos[i].y);
}

TEST(Optimize, BadCornersLeaveOrDropFaces) {
  // A -1 corner: that face is dropped, never read through its -1 entry.
  MeshBase m;
  ov_test::Make(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 2, 1}, {1, 2, 3}, {3, 2, -1}});
  m.optimize(true, false);
  ASSERT_EQ(m.tris, 2);
  for (int t = 0; t < m.tris; t++) EXPECT_GE(std::min({m.triInd[t].x, m.triInd[t].y, m.triInd[t].z}), 0);
  // A corner equal to the vertex count: the vertex pass changes nothing.
  MeshBase v;
  ov_test::Make(v, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 1, 0}, {0, 1, 3}});
  v.optimize(false, true);
  EXPECT_EQ(v.triInd[0], VecI(2, 1, 0));
  EXPECT_EQ(v.vtxPos[0], Vec(0, 0, 0));
}

TEST(Optimize, BeatsTheInputOrderOnRealAndShuffledMeshes) {
  // spider.obj's file order is already near meshoptimizer's (0.537 against
  // 0.528), beyond what this strip order reaches (0.553): it keeps the order
  // it came in, and the strip order is held to the bar with its faces
  // shuffled. The teapots and a grid's rows, well ordered too, are beaten. No
  // order is made worse.
  struct Case {
    std::string name;
    bool shuffle, must_beat;
  } cases[] = {{"PLY/Wuson.ply", false, true},       {"OBJ/spider.obj", false, false},
               {"OBJ/spider.obj", true, true},       {"Collada/teapots.DAE", false, false},
               {"Collada/teapots.DAE", true, true},  {"grid 60", false, false},
               {"grid 60", true, true},              {"grid 200", true, true}};
  for (const Case& c : cases) {
    MeshBase m;
    if (c.name.rfind("grid", 0) == 0) {
      Grid(m, std::stoi(c.name.substr(5)), c.shuffle);
    } else {
      ASSERT_TRUE(Import(c.name, m)) << c.name;
      std::mt19937 rng(3);
      for (int t = m.tris - 1; c.shuffle && t > 0; t--) std::swap(m.triInd[t], m.triInd[int(rng() % unsigned(t + 1))]);
    }
    const std::vector<unsigned> input = Indexes(m);
    std::vector<unsigned> fifo(input.size());
    meshopt_optimizeVertexCacheFifo(fifo.data(), input.data(), input.size(), size_t(m.vtxs), 64);
    const int vtxs = m.vtxs;
    m.optimize(true, false);
    ASSERT_EQ(m.vtxs, vtxs);
    const float ours = Acmr(Indexes(m), vtxs), in = Acmr(input, vtxs), peer = Acmr(fifo, vtxs);
    std::printf("%-16s %-9s ACMR input %.3f ours %.3f meshoptimizer FIFO %.3f\n", c.name.c_str(),
                c.shuffle ? "shuffled" : "as filed", in, ours, peer);
    EXPECT_LE(ours, in) << c.name << (c.shuffle ? " shuffled" : "");
    if (c.must_beat) {
      EXPECT_LT(ours, in) << c.name;
    }
  }
}
