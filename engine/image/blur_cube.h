// BlurCube: the state of one cone-blur pass from one mip of a soft cube into
// one mip of a cube, shared read-only by the rows that the pool fills.
#pragma once
#include <cstdint>

#include "engine/image/image.h"

namespace OV {

class Threads;

struct BlurCube {
  uint8_t colour = 1;  // 0: one value (same one-channel type on both sides)
  uint8_t face = 0;    // the destination face being filled
  int32_t srcSize = 0, dstSize = 0;
  int64_t srcFaceStride = 0;
  int32_t srcPitch = 0;
  uint32_t srcMip = 0;
  float cosReach = 0;  // cos(theta + acos(1/sqrt(3))): the faces the cone can reach
  float cosTheta = 0, theta = 0, sinTheta = 0, sin2 = 0;
  float srcScale = 0, srcOffset = 0;        // face coordinate -> source texel index
  float srcToFace = 0, srcToFaceOffset = 0;  // source texel index -> face coordinate
  float dstToFace = 0, dstToFaceOffset = 0;
  float ratio = 1;  // source size / destination size
  const uint8_t* srcMem = nullptr;
  const Image* src = nullptr;
  Image* dst = nullptr;
  // Views of the source's faces at the source mip, for the lookups of cones
  // narrower than a texel, and of the destination face being filled.
  Image srcFaces[6];
  Image* dstFace = nullptr;

  static void ProcessLine(int row, void* state, int thread);
};

// One pass from mip s of the soft cube src into mip d of the soft cube dst,
// cone half-angle theta; rows on pool, or on this thread when null.
bool BlurCubePass(const Image& src, int s, Image& dst, int d, float theta, Threads* pool);

}  // namespace OV
