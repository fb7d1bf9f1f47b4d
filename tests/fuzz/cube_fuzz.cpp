// Cube layouts and the cube blur: a flat picture from the payload made into a
// cube in each layout (with and without blurred mips), laid back out as a
// strip, and cubes asked for with faces of any size. Every cube that is made
// has square faces, and blurring one stays inside it.
#include "engine/image/image_cube.h"
#include "image_ops.h"

using namespace OV;
using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  ov_fuzz::Bytes in{data, size};
  int type = in.pick(ov_fuzz::PlainTypes);
  int w = 1 + in.u8() % 64, h = 1 + in.u8() % 32;
  int layout = int(in.u8() % 5) - 1;
  int face = int(in.u8() % 18) - 1;
  int mips = int(in.u8() % 5) - 1;
  ImageFilter filter = in.pick(ov_fuzz::Filters);
  uint32_t flags = in.u8();
  int cube_w = 1 + in.u8() % 16, cube_h = 1 + in.u8() % 16;
  bool direct = in.u8() & 1;

  Image flat;
  if (!ov_fuzz::FromPayload(flat, in, type, w, h, 1, IMAGE_SOFT, 1)) return 0;
  Image cube;
  if (ImageToCube(cube, flat, layout, face, -1, IMAGE_SOFT_CUBE, mips, filter, flags)) {
    Require(cube.cube() && cube.w() == cube.h() && cube.faces() == 6);
    ov_fuzz::TouchPixels(cube);
    Image strip;
    if (CubeToStrip(strip, cube)) Require(strip.w() == 6 * cube.w() && strip.h() == cube.h());
    cube.blurCubeMips();
    ov_fuzz::TouchPixels(cube);
  }

  // A cube asked for directly, or as a copy with blurred mips: faces that are
  // not square are refused.
  Image asked;
  if (direct) {
    if (asked.create(cube_w, cube_h, 1, IMAGE_R8G8B8A8, IMAGE_SOFT_CUBE, 0, false)) {
      Require(asked.w() == asked.h());
      asked.blurCubeMips();
    }
  } else if (flat.copy(asked, cube_w, cube_h, 1, -1, IMAGE_SOFT_CUBE, 0, filter, flags | IC_BLUR_CUBE_MIPS)) {
    Require(asked.w() == asked.h());
    ov_fuzz::TouchPixels(asked);
  }
  return 0;
}
