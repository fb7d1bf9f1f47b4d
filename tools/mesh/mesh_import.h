// Meshes for the tool's input: an "MSHR" file, or an OBJ, PLY or STL model
// read through assimp (triangulated, identical vertexes joined, every mesh of
// the file in one).
#pragma once
#include <string>

namespace OV {
class Mesh;
class MeshRender;
}

namespace ovmesh {

// False with a one-line reason in error.
bool ImportMesh(const std::string& path, OV::MeshRender& out, std::string& error);
// An OBJ, PLY or STL model as a one-level mesh with one part per material used
// (named after it; positions, normals and the first UV set where the model has
// them), GPU meshes built and bounds set.
bool ImportMeshAsset(const std::string& path, OV::Mesh& out, std::string& error);

}  // namespace ovmesh
