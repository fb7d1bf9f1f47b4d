// The DDS reader, as the file has it and converted on the way in to the block
// types (so the BC encoders meet whatever texels the file holds, NaN and Inf
// included) and to 8-bit RGBA.
#include <initializer_list>

#include "picture_check.h"

using namespace OV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  for (int type : {0, int(IMAGE_BC1), int(IMAGE_BC3), int(IMAGE_BC4), int(IMAGE_BC5), int(IMAGE_R8G8B8A8)}) {
    File f(data, int(size));
    Image img;
    ov_fuzz::CheckRead(img, img.importDDS(f, type, IMAGE_SOFT, -1));
    if (type > 0 && img.is()) ov_fuzz::Require(img.type == type);
  }
  return 0;
}
