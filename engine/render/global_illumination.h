// The global-illumination resources: the settings of screen-space and
// screen-probe GI, their targets, pooled target references and work arrays.
// No pass of this engine fills them; the renderer's deletion releases them
// and unbinds what the shaders see of them.
#pragma once
#include <cstdint>

#include "engine/image/image_rt.h"
#include "engine/math/vec.h"
#include "engine/memory/memt.h"

namespace OV {

// The defaults, in declaration order; what each means belongs to the passes.
struct GISettings {
  uint8_t enabled = 0;
  int32_t probeSpacing[3] = {16, 8, 16};
  float traceScale[2] = {1.5f, 0.25f};
  int32_t traceSteps = 3;
  float traceRange[2] = {3, 2};
  int32_t probeCounts[3] = {12, 128, 128};
  float historyWeight = 0.95f;
  uint8_t switchesA[7] = {0, 0, 0, 1, 0, 0, 0};
  int32_t rays = 8;
  float tuning[6] = {35, 0.25f, 0.35f, 0.92f, 0.2f, 0.45f};
  int32_t levels[3] = {5, 1, 8};
  float intensity = 1;
  int32_t atlas[3] = {192, 8, 1};
  uint8_t switchB = 0;
  float blend[2] = {0.6f, 1};
  int32_t halfRes[2] = {16, 2};
  float adaptive[4] = {0.9f, 0.06f, 0.18f, 24};
  int32_t adaptiveOn = 1;
  float bias[2] = {0.08f, 1};
  uint32_t zerosA[2] = {0, 0};
  uint8_t switchesC[2] = {1, 0};
  uint8_t zerosB[8] = {};
  uint32_t zeroC = 0;
  uint8_t switchD = 1;
  float colors[10] = {0.4f, -0.82f, 0.4f, 1, 0.96f, 0.88f, 0.32f, 0.44f, 0.68f, 0.25f};
};

struct GIRefRecord {
  void* target = nullptr;
  int32_t index = -1;
};

class GlobalIlluminationClass {
 public:
  GISettings settings;
  uint8_t flagA = 0, flagB = 0;  // cleared by del
  static constexpr int TargetCount = 14;
  ImageRT targets[TargetCount];
  int32_t counters[4] = {0, 0, 0, -1};
  ImageRTRef single[3];
  ImageRTRef tables[3][16][6];
  ImageRTRef more[6];
  GIRefRecord levels[6];
  Memt<uint8_t, 65536> workA, workB, workC;
  Memt<uint32_t, 16384> workD;
  Memt<Vec, 5461> workE;

  GlobalIlluminationClass() = default;
  ~GlobalIlluminationClass();
  GlobalIlluminationClass(const GlobalIlluminationClass&) = delete;
  GlobalIlluminationClass& operator=(const GlobalIlluminationClass&) = delete;

  // Renderer deletion: with the main shader loaded, its GI parameters go to 0
  // and its GI images are unbound (those that exist); then every target and
  // reference is freed and the arrays emptied.
  void del();
};

extern GlobalIlluminationClass GlobalIllumination;

// The shader images del unbinds, in order.
extern const char* const GIShaderImages[];
extern const int GIShaderImageCount;

}  // namespace OV
