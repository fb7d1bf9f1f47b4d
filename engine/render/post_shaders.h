// The techniques and images of the screen-space and post effects, loaded by
// the display's mode setters when an effect is first turned on, and the
// tone-map curve.
#pragma once

#include "engine/image/image.h"

namespace OV {

struct Shader;

struct PostShaderSet {
  // Anti-aliasing: "SMAAEdge0", "SMAAEdge1", "SMAABlend", "SMAA"; "FXAA0", "FXAA1".
  Shader* smaaEdge[2] = {};
  Shader* smaaBlend = nullptr;
  Shader* smaa = nullptr;
  Image smaaArea, smaaSearch;  // "Img/SMAA Area.img", "Img/SMAA Search.img"
  Shader* fxaa[2] = {};
  // "EdgeDetect", "EdgeDetectApply".
  Shader* edgeDetect = nullptr;
  Shader* edgeDetectApply = nullptr;
  // Reflections, [b]: "SSR" + v + "0" + b as ssr[b][v]; "Blur", "BlurX", "BlurY" + "0" + b;
  // the optional "SSRMeta" + v.
  bool ssrLoaded = false;
  Shader* ssr[2][3] = {};
  Shader* ssrBlur[2] = {};
  Shader* ssrBlurX[2] = {};
  Shader* ssrBlurY[2] = {};
  Shader* ssrMeta[3] = {};

  bool smaaLoaded() const { return smaa != nullptr; }
};
extern PostShaderSet PostShaders;

inline constexpr float kAmbientPowerEps = 1.0f / 512;

// The tone-map curve: x in (0, 16] with atan(8x)/x = the target after the
// contrast correction. False when there is none.
bool ToneMapSolve(float contrast, float target, float& atan_mul);

}  // namespace OV
