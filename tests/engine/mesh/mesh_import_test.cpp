// `ov_mesh import` on real models (the assimp test models): one part per
// material, every triangle kept, the "MESH" file read back and written again
// to the same bytes; `ov_mesh info` on it and `ov_mesh clms` from it.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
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
    std::set<unsigned> materials;
    int tris = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; i++) {
      materials.insert(scene->mMeshes[i]->mMaterialIndex);
      for (unsigned f = 0; f < scene->mMeshes[i]->mNumFaces; f++) tris += scene->mMeshes[i]->mFaces[f].mNumIndices == 3;
    }

    Mesh m;
    ASSERT_TRUE(m.load(Str(out.c_str()))) << model;
    EXPECT_EQ(m.levels(), 1);
    EXPECT_EQ(m.parts.elms(), int(materials.size())) << model;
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
    EXPECT_NE(text.find("kind: MESH\nlevels: 1\nlevel 0: distance^2 0, parts " + std::to_string(materials.size())),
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
