// The ICO reader over arbitrary bytes: a failed read leaves the image empty, a
// good one stays inside the size cap with every byte readable.
#include "picture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ov_fuzz::FuzzPicture(data, size, [](OV::Image& img, OV::File& f) { return img.importICO(f); });
}
