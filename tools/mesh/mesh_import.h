// Meshes for the tool's input: an "MSHR" file, or a model read through
// assimp (checked by its data-structure validation, triangulated, identical
// vertexes joined), whose node tree places each mesh it names with the
// transforms from the root down: a mesh named by several nodes is there once
// per node.
#pragma once
#include <string>

namespace OV {
class Mesh;
class MeshRender;
}

namespace ovmesh {

// Every mesh instance of a model joined in one; false with a one-line reason
// in error.
bool ImportMesh(const std::string& path, OV::MeshRender& out, std::string& error);
// A model as a one-level mesh with one part per mesh instance, in node order
// (named after its material; positions, normals and the first UV set where
// the mesh has them), GPU meshes built and bounds set.
bool ImportMeshAsset(const std::string& path, OV::Mesh& out, std::string& error);

}  // namespace ovmesh
