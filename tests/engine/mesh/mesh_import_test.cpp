// `ov_mesh import` on real models (the assimp test models): one part per mesh
// instance of the node tree, every triangle kept, the "MESH" file read back and
// written again to the same bytes; `ov_mesh info` on it and `ov_mesh clms`
// from it. A small glTF shows the nodes' transforms and instancing, and a
// model assimp's validation refuses ends the tool with one line.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/cloth_mesh.h"
#include "engine/mesh/mesh.h"

using namespace OV;

namespace {

int RunTool(const std::string& args, std::string* out = nullptr) {
  const std::string command = std::string(OV_MESH_TOOL) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  std::string text;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  if (out) *out = text;
  return WEXITSTATUS(pclose(p));
}

// The meshes the node tree names, each once per naming node.
void CountInstances(const aiScene* scene, const aiNode* node, int& parts, int& tris) {
  for (unsigned i = 0; i < node->mNumMeshes; i++) {
    const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
    parts++;
    for (unsigned f = 0; f < mesh->mNumFaces; f++) tris += mesh->mFaces[f].mNumIndices == 3;
  }
  for (unsigned c = 0; c < node->mNumChildren; c++) CountInstances(scene, node->mChildren[c], parts, tris);
}

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(MeshImport, RealModelsBecomeMeshesThatSaveAgainIdentically) {
  char dir[] = "/tmp/ov_mesh_importXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const char* model : {"OBJ/spider.obj", "OBJ/cube_usemtl.obj", "PLY/Wuson.ply"}) {
    const std::string in = std::string(OV_ASSIMP_MODELS) + "/" + model, out = std::string(dir) + "/m.mesh";
    std::string text;
    ASSERT_EQ(RunTool("import '" + in + "' '" + out + "'", &text), 0) << text;

    // What the model holds, read independently.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(in, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
    ASSERT_NE(scene, nullptr);
    int parts = 0, tris = 0;
    CountInstances(scene, scene->mRootNode, parts, tris);

    Mesh m;
    ASSERT_TRUE(m.load(Str(out.c_str()))) << model;
    EXPECT_EQ(m.levels(), 1);
    EXPECT_EQ(m.parts.elms(), parts) << model;
    int got = 0;
    for (const MeshPart& p : m.parts) {
      got += p.base.tris;
      EXPECT_EQ(p.render.tris, p.base.tris);
    }
    EXPECT_EQ(got, tris) << model;
    EXPECT_GT(m.ext.ext.x, 0);

    const std::vector<uint8_t> first = Read(out);
    File f;
    f.openWriteMemBlocks(1 << 16);
    f.put(Mesh::Magic);
    ASSERT_TRUE(m.saveData(f));
    std::vector<uint8_t> again(size_t(f.size()));
    f.pos(0);
    f.get(again.data(), int(again.size()));
    EXPECT_EQ(again, first) << model;

    ASSERT_EQ(RunTool("info '" + out + "'", &text), 0) << text;
    EXPECT_NE(text.find("kind: MESH\nlevels: 1\nlevel 0: distance^2 0, parts " + std::to_string(parts)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("triangles: " + std::to_string(tris) + "\n"), std::string::npos) << text;

    const std::string clms = std::string(dir) + "/m.clms";
    ASSERT_EQ(RunTool("clms '" + out + "' '" + clms + "'", &text), 0) << text;
    ClothMesh c;
    ASSERT_TRUE(c.load(Str(clms.c_str())));
    EXPECT_EQ(c.base.tris, tris);
    unlink(clms.c_str());
    unlink(out.c_str());
  }
  rmdir(dir);
  std::string text;
  EXPECT_EQ(RunTool("import /nonexistent.obj /tmp/never.mesh", &text), 1);
  EXPECT_NE(text.find("/nonexistent.obj"), std::string::npos);
}

namespace {

// One triangle, (0,0,0) (1,0,0) (0,1,0) facing +z, named by four nodes: scaled
// and moved, as it is, below that one moved up, and mirrored in x and moved.
const char* const InstancedGltf = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [
    {"children": [1, 2, 4]},
    {"mesh": 0, "scale": [2, 3, 4], "translation": [10, 0, 0]},
    {"mesh": 0, "children": [3]},
    {"mesh": 0, "translation": [0, 0, 5]},
    {"mesh": 0, "scale": [-1, 1, 1], "translation": [0, -2, 0]}
  ],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
  "buffers": [{"uri": "tri.bin", "byteLength": 44}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}
  ]
})";

void WriteInstancedGltf(const std::string& dir) {
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint16_t ind[4] = {0, 1, 2, 0};
  std::ofstream(dir + "/tri.gltf") << InstancedGltf;
  std::ofstream bin(dir + "/tri.bin", std::ios::binary);
  bin.write(reinterpret_cast<const char*>(pos), sizeof pos);
  bin.write(reinterpret_cast<const char*>(ind), sizeof ind);
}

}  // namespace

TEST(MeshImport, NodesPlaceEachInstanceOfAMesh) {
  char dir[] = "/tmp/ov_mesh_nodesXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  WriteInstancedGltf(dir);
  const std::string in = std::string(dir) + "/tri.gltf", out = std::string(dir) + "/m.mesh";
  std::string text;
  ASSERT_EQ(RunTool("import '" + in + "' '" + out + "'", &text), 0) << text;

  // The box as assimp reports it with every vertex moved into place.
  Assimp::Importer importer;
  const aiScene* placed = importer.ReadFile(in, aiProcess_Triangulate | aiProcess_PreTransformVertices);
  ASSERT_NE(placed, nullptr);
  aiVector3D lo(1e30f), hi(-1e30f);
  int tris = 0;
  for (unsigned i = 0; i < placed->mNumMeshes; i++) {
    tris += int(placed->mMeshes[i]->mNumFaces);
    for (unsigned v = 0; v < placed->mMeshes[i]->mNumVertices; v++) {
      const aiVector3D& p = placed->mMeshes[i]->mVertices[v];
      lo = aiVector3D(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = aiVector3D(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
  }
  EXPECT_EQ(tris, 4);
  EXPECT_EQ(lo, aiVector3D(-1, -2, 0));
  EXPECT_EQ(hi, aiVector3D(12, 3, 5));

  Mesh m;
  ASSERT_TRUE(m.load(Str(out.c_str())));
  ASSERT_EQ(m.parts.elms(), 4) << "one part per instance";
  int got = 0;
  for (const MeshPart& p : m.parts) {
    got += p.base.tris;
    // Every instance still faces +z: the mirrored one is wound the other way.
    ASSERT_EQ(p.base.tris, 1);
    const VecI& t = p.base.triInd[0];
    const Vec a = p.base.vtxPos[t.x], b = p.base.vtxPos[t.y], c = p.base.vtxPos[t.z];
    EXPECT_GT(Cross(b - a, c - a).z, 0) << p.name;
  }
  EXPECT_EQ(got, tris);
  const Vec centre((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
  const Vec half((hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2);
  for (int a = 0; a < 3; a++) {
    EXPECT_FLOAT_EQ(m.ext.pos[a], centre[a]) << a;
    EXPECT_FLOAT_EQ(m.ext.ext[a], half[a]) << a;
  }
  for (const char* name : {"/tri.gltf", "/tri.bin", "/m.mesh"}) unlink((std::string(dir) + name).c_str());
  rmdir(dir);
}

TEST(MeshImport, AModelAssimpsValidationRefusesEndsWithOneLine) {
  // invalid/OutOfMemory.off's form with 20 vertexes claimed (the file's own
  // count makes assimp's reader take 16 GB first): the face lines are read as
  // vertexes, so the faces have no corners, which triangulation asserts on.
  char dir[] = "/tmp/ov_mesh_offXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/short.off";
  std::ofstream(in) << "OFF\n20 6 0\n"
                    << "-0.5 -0.5 0.5\n0.5 -0.5 0.5\n-0.5 0.5 0.5\n0.5 0.5 0.5\n"
                    << "-0.5 0.5 -0.5\n0.5 0.5 -0.5\n-0.5 -0.5 -0.5\n0.5 -0.5 -0.5\n"
                    << "4 0 1 3 2\n4 2 3 5 4\n4 4 5 7 6\n4 6 7 1 0\n4 1 7 5 3\n4 6 0 2 4\n";
  const std::string out = std::string(dir) + "/never";
  for (const char* command : {"import", "meshlets"}) {
    std::string text;
    EXPECT_EQ(RunTool(std::string(command) + " '" + in + "' '" + out + "'", &text), 1) << command << ": " << text;
    EXPECT_EQ(text, "ov_mesh: " + in + ": not a model assimp reads\n") << command;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << command;
  }
  unlink(in.c_str());
  rmdir(dir);
}
