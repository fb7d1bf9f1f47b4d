// Decals: a material projected onto the surfaces inside the box of a matrix.
// The world keeps them in its area data (save/load, the material by UID);
// their techniques come from "Effects 3D" through one process-wide table.
#pragma once
#include <cstdint>

#include "engine/math/matrix.h"
#include "engine/math/vec4.h"
#include "engine/render/material.h"

namespace OV {

class File;
struct Shader;
struct ShaderParam;

class Decal {
 public:
  uint8_t mode = 0;
  Vec4 color{1, 1, 1, 1};
  Matrix matrix = MatrixIdentity;
  uint32_t valueA = 0;
  uint8_t switchA = 1, switchB = 1;
  int32_t valueB = 0, valueC = 0;
  uint8_t switchC = 0, switchD = 1;
  int32_t valueD = 0;
  MaterialPtr material;
  // By drawing mode (0..2), four variants each; null without a colour map.
  Shader* techniques[3][4] = {};

  void setShader();
  bool save(File& f) const;  // version 0
  bool load(File& f);        // another version or a short record: a default decal, false
  Decal& reset();
};

// The parameters the decal techniques read, found with the first technique.
extern ShaderParam *DecalParams, *DecalAnim, *DecalAngle;

// The decal technique table: how many names it holds, and its release with
// the shader files (renderer deletion).
int DecalTechniqueCount();
void ClearDecalTechniques();

}  // namespace OV
