// Real meshes: the assimp test models, read through assimp into a MeshBase.
// STL files store every triangle with its own three corners, so welding by
// position alone must find what meshoptimizer finds for exact duplicates, and
// the welded mesh's edge list must show its real topology.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <map>
#include <string>
#include <vector>

#include "engine/mesh/mesh_render.h"
#include "tests/engine/mesh/mesh_fixture.h"

using namespace OV;

namespace {

// Every mesh of the file, one after the other, with their own vertexes.
bool ImportModel(const std::string& name, MeshBase& m) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(std::string(OV_ASSIMP_MODELS) + "/" + name, aiProcess_Triangulate);
  if (!scene) return false;
  int vtxs = 0, tris = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) vtxs += int(scene->mMeshes[i]->mNumVertices), tris += int(scene->mMeshes[i]->mNumFaces);
  m.create(vtxs, 0, tris, 0, 0);
  int v0 = 0, t = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) {
    const aiMesh* mesh = scene->mMeshes[i];
    for (unsigned v = 0; v < mesh->mNumVertices; v++)
      m.vtxPos[v0 + int(v)].set(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z);
    for (unsigned f = 0; f < mesh->mNumFaces; f++) {
      if (mesh->mFaces[f].mNumIndices != 3) continue;
      const unsigned* c = mesh->mFaces[f].mIndices;
      m.triInd[t++].set(v0 + int(c[0]), v0 + int(c[1]), v0 + int(c[2]));
    }
    v0 += int(mesh->mNumVertices);
  }
  m.tris = t;  // the array holds at least that many
  return true;
}

size_t ExactUnique(const MeshBase& m) {
  std::vector<unsigned> remap(size_t(m.vtxs));
  return meshopt_generateVertexRemap(remap.data(), nullptr, size_t(m.vtxs), m.vtxPos, size_t(m.vtxs), sizeof(Vec));
}

}  // namespace

TEST(RealMesh, WeldFindsTheExactDuplicates) {
  // With the default tolerance a weld may also merge corners a few 2^-15 apart
  // (Wuson has such); with tolerance 0 it merges exact duplicates only.
  struct Case {
    const char* file;
    float eps;
    bool exact;
  } cases[] = {
      {"STL/sphereWithHole.stl", EqualEps, true}, {"STL/sphereWithHole.stl", 0, true},
      {"STL/Spider_binary.stl", 0, true},         {"STL/Spider_ascii.stl", 0, true},
      {"STL/Wuson.stl", 0, true},                 {"STL/Wuson.stl", EqualEps, false},
      {"STL/triangle.stl", EqualEps, true},
  };
  for (const Case& c : cases) {
    MeshBase m;
    ASSERT_TRUE(ImportModel(c.file, m)) << c.file;
    ASSERT_GT(m.tris, 0) << c.file;
    const size_t unique = ExactUnique(m);
    const int tris = m.tris;
    m.weldVtx(0, c.eps);
    if (c.exact) {
      EXPECT_EQ(size_t(m.vtxs), unique) << c.file << " eps " << c.eps;
    } else {
      EXPECT_LT(size_t(m.vtxs), unique) << c.file << " eps " << c.eps;
    }
    EXPECT_LE(m.tris, tris) << c.file;
    for (int t = 0; t < m.tris; t++)
      for (int k = 0; k < 3; k++) ASSERT_LT((&m.triInd[t].x)[k], m.vtxs) << c.file;
  }
}

// sphereWithHole, worked out from its facets (positions matched exactly): 146
// vertexes, 432 edges, 285 triangles; 9 edges have one face: three triangular
// holes, 0-1-4, 0-2-3 and 2-6-10 in the file's first-seen vertex order, which
// touch at two vertexes, so the border is one closed walk through all nine
// edges and V - E + F = 2 - 3.
TEST(RealMesh, SphereWithHoleTopology) {
  MeshBase m;
  ASSERT_TRUE(ImportModel("STL/sphereWithHole.stl", m));
  m.weldVtx(0);
  m.setEdges(false, true, true);
  EXPECT_EQ(m.vtxs, 146);
  EXPECT_EQ(m.edges, 432);
  EXPECT_EQ(m.tris, 285);
  EXPECT_EQ(m.vtxs - m.edges + m.tris, -1);
  std::map<int, std::vector<int>> next;
  int borders = 0;
  for (int e = 0; e < m.edges; e++) {
    if (m.edgeAdjFace[e].x >= 0 && m.edgeAdjFace[e].y >= 0) continue;
    borders++;
    next[m.edgeInd[e].x].push_back(m.edgeInd[e].y);
    next[m.edgeInd[e].y].push_back(m.edgeInd[e].x);
  }
  EXPECT_EQ(borders, 9);
  int touching = 0;
  for (const auto& [v, n] : next) {
    EXPECT_EQ(n.size() % 2, 0u) << "border vertex " << v;
    touching += n.size() == 4;
  }
  EXPECT_EQ(touching, 2);
  // One closed walk: every border vertex reached from the first.
  std::vector<int> stack = {next.begin()->first};
  std::map<int, bool> seen;
  while (!stack.empty()) {
    int v = stack.back();
    stack.pop_back();
    if (seen[v]) continue;
    seen[v] = true;
    for (int n : next[v]) stack.push_back(n);
  }
  EXPECT_EQ(seen.size(), next.size());
  // Face adjacency agrees: an open side for every border edge.
  int open = 0;
  for (int t = 0; t < m.tris; t++)
    for (int c = 0; c < 3; c++) open += (&m.triAdjFace[t].x)[c] < 0;
  EXPECT_EQ(open, borders);
  // The adjacency pass finds the same edges.
  MeshBase a;
  a.copy(m);
  a.setAdjacencies(true, true);
  EXPECT_EQ(a.edges, m.edges);
  int border_edges = 0;
  for (int e = 0; e < a.edges; e++) border_edges += a.edgeAdjFace[e].y < 0;
  EXPECT_EQ(border_edges, 9);
}

TEST(RealMesh, NormalsAndGpuFormOfAModel) {
  MeshBase m;
  ASSERT_TRUE(ImportModel("STL/Spider_binary.stl", m));
  m.weldVtx(0);
  m.setNormalsAngleWeighted();
  m.setUVFromXY(0, 0.01f);
  m.setTangents();
  for (int i = 0; i < m.vtxs; i++) ASSERT_NEAR(m.vtxNrm[i].length2() + (m.vtxNrm[i].length2() == 0), 1, 1e-4) << i;
  MeshRender r;
  ASSERT_TRUE(r.create(m, ~uint64_t(0), 0x3F));
  EXPECT_EQ(r.tris, m.tris);
  MeshBase back;
  back.createFromRender(r);
  ASSERT_EQ(back.vtxs, m.vtxs);
  Box a, b;
  m.getBox(a);
  back.getBox(b);
  const float tol = (a.max - a.min).length() * 1e-3f + 1e-3f;
  EXPECT_NEAR(a.min.x, b.min.x, tol);
  EXPECT_NEAR(a.max.y, b.max.y, tol);
}
