// The volumetric fog state (VolFog): its settings, the fog volume lists and
// the three render targets of the fog passes (not built). The renderer's
// delete step resets it.
#pragma once
#include <cstdint>

#include "engine/image/image_rt.h"
#include "engine/math/matrix.h"
#include "engine/math/vec4.h"
#include "engine/memory/memc.h"

namespace OV {

// One fog volume; new elements are left unset.
struct VolFogRec {
  Vec4 posRadius;
  Vec4 color;
  float density;
  int32_t shape;
  VolFogRec() {}
};

class VolFogClass {
 public:
  uint8_t bytes[14] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int32_t ints[16] = {3, 16, -1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  float floats[10] = {0.02f, 0, 0, 0.3f, 0, 8000, 10, 0.9f, 1, 0};
  uint8_t stateA[16] = {};
  Vec4 color{0.9f, 0.9f, 0.9f, -1};
  Vec4 marker{-1, -1, -1, -1};
  float markerF = -1;
  uint8_t stateB[32] = {};
  int32_t sizes[4] = {0, 0, 64, 0};
  MatrixDPos matrix{Matrix3(Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1)), VecD(0, 0, 0)};

  ImageRT targets[3];
  Memc<VolFogRec> lists[3];
  int32_t cached[3] = {-1, -1, -1};
  uint8_t flag = 0;              // the file's flag byte
  uint8_t furtherState[64] = {};

  // Deletes the targets and forgets what the passes worked out; the
  // settings, the colours, the matrix and bytes 0, 1 and 9 stay.
  void reset();
};
extern VolFogClass VolFog;

}  // namespace OV
