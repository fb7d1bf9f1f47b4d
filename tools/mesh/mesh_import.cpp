#include "tools/mesh/mesh_import.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"

namespace ovmesh {

using namespace OV;

namespace {

bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool ImportModel(const std::string& path, MeshRender& out, std::string& error) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
  if (!scene) {
    error = "not a model assimp reads";
    return false;
  }
  int64_t vtxs = 0, tris = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) {
    vtxs += scene->mMeshes[i]->mNumVertices;
    for (unsigned f = 0; f < scene->mMeshes[i]->mNumFaces; f++) tris += scene->mMeshes[i]->mFaces[f].mNumIndices == 3;
  }
  if (!tris || vtxs > INT32_MAX / 12 || tris > INT32_MAX / 12) {
    error = tris ? "too large" : "no triangles";
    return false;
  }
  MeshBase m(int(vtxs), 0, int(tris), 0, 0);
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
  if (!out.create(m)) {
    error = "cannot make the GPU mesh";
    return false;
  }
  return true;
}

}  // namespace

bool ImportMesh(const std::string& path, MeshRender& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, bytes)) {
    error = "cannot read";
    return false;
  }
  if (bytes.size() >= 4 && bytes.size() < size_t(INT32_MAX) && !std::memcmp(bytes.data(), "MSHR", 4)) {
    File f(bytes.data(), int(bytes.size()));
    if (out.load(f)) return true;
    error = "not a readable MSHR file";
    return false;
  }
  return ImportModel(path, out, error);
}

}  // namespace ovmesh
