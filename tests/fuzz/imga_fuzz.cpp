// The IMGA atlas: a failed load leaves the atlas empty; a loaded one holds
// only images that read whole.
#include "engine/image/image_atlas.h"
#include "picture_check.h"

using namespace OV;
using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  File f(data, int(size));
  ImageAtlas atlas;
  if (!atlas.load(f)) {
    Require(atlas.images.elms() == 0 && atlas.parts.elms() == 0);
    return 0;
  }
  for (int i = 0; i < atlas.images.elms(); i++)
    if (atlas.images[i].soft()) ov_fuzz::TouchPixels(atlas.images[i]);
  return 0;
}
