// Meshes for the tool's input: an "MSHR" file, or an OBJ, PLY or STL model
// read through assimp (triangulated, identical vertexes joined, every mesh of
// the file in one).
#pragma once
#include <string>

namespace OV {
class MeshRender;
}

namespace ovmesh {

// False with a one-line reason in error.
bool ImportMesh(const std::string& path, OV::MeshRender& out, std::string& error);

}  // namespace ovmesh
