// The techniques, parameters and images the temporal pass draws with, loaded
// by DisplayClass::temporalTechniques when anti-aliasing or upscaling is on.
// Indexes follow the digits of the technique names.
#pragma once

namespace OV {

struct Shader;
struct ShaderParam;
struct ShaderImage;

struct TemporalShaderSet {
  // "Temporal" + v + a + h + "1": [a][v][h]; "TemporalOldWeight" + a + "1".
  Shader* temporal[2][3][2] = {};
  Shader* oldWeight[2] = {};
  ShaderParam* offset = nullptr;  // "TemporalOffset": null until the set is loaded
  ShaderParam* offsetGatherIndex = nullptr;
  ShaderParam* offsetStart = nullptr;
  ShaderParam* curPixel = nullptr;
  // The scalable set (upscaling with a scale step): [a][x][y] for the digit pairs.
  bool scalableLoaded = false;
  Shader* scalable[2][2][2] = {};
  Shader* scalableDebug[2][2][2] = {};
  Shader* classify[2] = {};
  Shader* classifyDepth[2] = {};
  ShaderParam* depthUV = nullptr;
  ShaderImage* depthCur = nullptr;
  ShaderImage* depthHist = nullptr;
  ShaderParam* debugMode = nullptr;
};
extern TemporalShaderSet TemporalShaders;

}  // namespace OV
