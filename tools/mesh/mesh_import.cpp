#include "tools/mesh/mesh_import.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"

namespace ovmesh {

using namespace OV;

namespace {

// False when the file cannot be opened or a read fails part way; an empty file is a success with
// no bytes.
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

// A mesh as a node places it, with the transforms from the root down.
struct Instance {
  const aiMesh* mesh;
  aiMatrix4x4 place;
  aiMatrix3x3 normals;  // the inverse transpose of place's 3x3 (normalise after)
  bool mirrored;        // place turns the winding round
};

// Limits on the sums over all instances: 33,554,431 vertexes and 178,956,970 triangles. Three
// 32-bit indexes take 12 bytes, so even the largest index data has a byte count that fits an int.
constexpr int64_t MaxVtxs = INT32_MAX / 64, MaxTris = INT32_MAX / 12;
constexpr size_t MaxNodes = size_t(1) << 24;

// Points and lines stay as faces of one or two corners after triangulation, so mNumFaces would
// count too many. PutInstance skips the same faces, and the two tests must agree or the triangle
// array is sized wrongly.
int64_t Triangles(const aiMesh* mesh) {
  int64_t tris = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; f++) tris += mesh->mFaces[f].mNumIndices == 3;
  return tris;
}

// The model read, triangulated, identical vertexes joined and checked by
// assimp's data-structure validation; null with a reason in error.
const aiScene* ReadScene(Assimp::Importer& importer, const std::string& path, std::string& error) {
  const aiScene* scene = nullptr;
  try {
    scene = importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_Triangulate |
                                        aiProcess_JoinIdenticalVertices);
  } catch (const std::exception&) {
    scene = nullptr;
  }
  if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
    error = "not a model assimp reads";
    return nullptr;
  }
  return scene;
}

// Every mesh instance of the scene's node tree, depth first in child order;
// false with a reason when they are too many or too large together.
bool Instances(const aiScene* scene, std::vector<Instance>& out, std::string& error) {
  struct Visit {
    const aiNode* node;
    aiMatrix4x4 parent;
  };
  // An explicit stack keeps a very deep node tree from using up the call stack.
  std::vector<Visit> stack = {{scene->mRootNode, aiMatrix4x4()}};
  int64_t vtxs = 0, tris = 0;
  size_t visited = 0;
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    if (++visited > MaxNodes) return error = "too large", false;
    const aiMatrix4x4 place = v.parent * v.node->mTransformation;
    const aiMatrix3x3 linear(place);
    const float det = linear.Determinant();
    aiMatrix3x3 normals = linear;
    // A matrix that flattens space has no inverse, so the plain 3x3 stays in use there. Otherwise
    // a scale of (2, 1, 1) multiplies a normal's x by 0.5, which keeps it at right angles to the
    // stretched surface.
    if (det != 0 && std::isfinite(det)) normals.Inverse().Transpose();
    for (unsigned i = 0; i < v.node->mNumMeshes; i++) {
      if (v.node->mMeshes[i] >= scene->mNumMeshes) return error = "not a model assimp reads", false;
      const aiMesh* mesh = scene->mMeshes[v.node->mMeshes[i]];
      // The sums are 64-bit and tested after each instance, so a small file that names one large
      // mesh many times stops here, before any geometry is allocated.
      vtxs += mesh->mNumVertices;
      tris += Triangles(mesh);
      if (vtxs > MaxVtxs || tris > MaxTris) return error = "too large", false;
      out.push_back({mesh, place, normals, det < 0});
    }
    // Pushed last to first, because the stack hands back the newest entry: children A, B go on as
    // B, A and A is visited first.
    for (unsigned c = v.node->mNumChildren; c-- > 0;) stack.push_back({v.node->mChildren[c], place});
  }
  if (!tris) return error = "no triangles", false;
  return true;
}

// Writes one instance's vertexes from v0 and its triangles from t0 into m,
// placed; the normals and first UV set where m has them.
void PutInstance(const Instance& in, MeshBase& m, int v0, int t0) {
  const aiMesh* mesh = in.mesh;
  for (unsigned v = 0; v < mesh->mNumVertices; v++) {
    const int at = v0 + int(v);
    const aiVector3D p = in.place * mesh->mVertices[v];
    m.vtxPos[at].set(p.x, p.y, p.z);
    // The arrays m was created with decide what is copied. The source arrays are read without a
    // test, so the caller may ask for normals or UVs only when the mesh has them.
    if (m.vtxNrm) {
      aiVector3D n = in.normals * mesh->mNormals[v];
      n.Normalize();
      m.vtxNrm[at].set(n.x, n.y, n.z);
    }
    if (m.vtxUV[0]) m.vtxUV[0][at].set(mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y);
  }
  int t = t0;
  for (unsigned f = 0; f < mesh->mNumFaces; f++) {
    if (mesh->mFaces[f].mNumIndices != 3) continue;
    const unsigned* c = mesh->mFaces[f].mIndices;
    // Mirroring reverses the winding; swapping the last two corners, (0, 1, 2) to (0, 2, 1), turns
    // the face back.
    if (in.mirrored)
      m.triInd[t++].set(v0 + int(c[0]), v0 + int(c[2]), v0 + int(c[1]));
    else
      m.triInd[t++].set(v0 + int(c[0]), v0 + int(c[1]), v0 + int(c[2]));
  }
}

bool ImportModel(const std::string& path, MeshRender& out, std::string& error) {
  Assimp::Importer importer;
  const aiScene* scene = ReadScene(importer, path, error);
  std::vector<Instance> instances;
  if (!scene || !Instances(scene, instances, error)) return false;
  int64_t vtxs = 0, tris = 0;
  for (const Instance& in : instances) vtxs += in.mesh->mNumVertices, tris += Triangles(in.mesh);
  // The casts hold because Instances has already enforced the limits. No optional vertex
  // components are requested for the joined mesh.
  MeshBase m(int(vtxs), 0, int(tris), 0, 0);
  int v0 = 0, t0 = 0;
  // Each instance starts where the one before ended: after a mesh of 4 vertexes the next has v0 =
  // 4, and its corner 0 becomes index 4.
  for (const Instance& in : instances) {
    PutInstance(in, m, v0, t0);
    v0 += int(in.mesh->mNumVertices);
    t0 += int(Triangles(in.mesh));
  }
  if (!out.create(m)) {
    error = "cannot make the GPU mesh";
    return false;
  }
  return true;
}

}  // namespace

bool ImportMeshAsset(const std::string& path, Mesh& out, std::string& error) {
  out.del();
  Assimp::Importer importer;
  const aiScene* scene = ReadScene(importer, path, error);
  std::vector<Instance> instances;
  if (!scene || !Instances(scene, instances, error)) return false;
  out.create(int(instances.size()));
  for (size_t k = 0; k < instances.size(); k++) {
    const aiMesh* mesh = instances[k].mesh;
    MeshPart& part = out.parts[int(k)];
    part.base.create(int(mesh->mNumVertices), 0, int(Triangles(mesh)), 0,
                     (mesh->HasNormals() ? MESH_VTX_NORMAL : 0) | (mesh->HasTextureCoords(0) ? MESH_VTX_UV0 : 0));
    PutInstance(instances[k], part.base, 0, 0);
    aiString name;
    if (mesh->mMaterialIndex < scene->mNumMaterials &&
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) {
      // The part's name field keeps what fits.
      const size_t n = std::min<size_t>(name.length, sizeof(part.name) - 1);
      std::memcpy(part.name, name.C_Str(), n);
      part.name[n] = 0;
    }
    part.setRender(0, 0);
  }
  if (!out.setBox()) {
    error = "no triangles";
    return out.del(), false;
  }
  return true;
}

bool ImportMesh(const std::string& path, MeshRender& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, bytes)) {
    error = "cannot read";
    return false;
  }
  // The size is tested first so that memcmp has four bytes to read, and the upper limit keeps the
  // cast to int exact.
  if (bytes.size() >= 4 && bytes.size() < size_t(INT32_MAX) && !std::memcmp(bytes.data(), "MSHR", 4)) {
    File f(bytes.data(), int(bytes.size()));
    if (out.load(f)) return true;
    error = "not a readable MSHR file";
    return false;
  }
  return ImportModel(path, out, error);
}

}  // namespace ovmesh
