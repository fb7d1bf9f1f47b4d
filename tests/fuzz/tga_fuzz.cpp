// The TGA reader, as the file has it and converted to 8-bit RGBA with mips.
#include <initializer_list>

#include "picture_check.h"

using namespace OV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  for (int type : {0, int(IMAGE_R8G8B8A8)}) {
    File f(data, int(size));
    Image img;
    ov_fuzz::CheckRead(img, img.importTGA(f, type, IMAGE_SOFT, type ? 0 : -1));
  }
  return 0;
}
