// MeshOverlay: a material drawn over existing geometry. Render meshes, one
// material, a placement block and a matrix, and the "Mesh Overlay" technique
// chosen for the material.
//
// Body (version 0): var-uint 0, i32 part count n; when n > 0 the placement
// (36 bytes) and matrix (48), the material UID, then per part a u32 and the
// "MSHR" body.
#pragma once
#include <cstdint>

#include "engine/math/matrix.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_render.h"
#include "engine/render/material.h"

namespace OV {

class File;
struct Shader;

struct MeshOverlayPart {
  uint32_t value = 0;  // the renderer's, stored as it is
  MeshRender render;
};

class MeshOverlay {
 public:
  uint32_t placement[9] = {};
  Matrix matrix = MatrixIdentity;
  Mems<MeshOverlayPart> parts;
  MaterialPtr material;
  Shader* technique = nullptr;  // owned by the shader file

  MeshOverlay() = default;
  ~MeshOverlay() { del(); }
  MeshOverlay(const MeshOverlay&) = delete;
  MeshOverlay& operator=(const MeshOverlay&) = delete;

  MeshOverlay& del();
  // Technique "0<bump><maps>" of "Mesh Overlay"; none without parts or a base image.
  MeshOverlay& setShader();
  bool saveData(File& f) const;
  bool loadData(File& f, const Str& path = Str());
};

}  // namespace OV
