// The engine's own image files, IMG and GFX (and load, which tells them
// apart): a failed load leaves the image empty; a loaded one is inside the
// picture cap, a cube has square faces, and its mips blur inside it.
#include "picture_check.h"

using namespace OV;
using ov_fuzz::Require;

namespace {

void Check(Image& img, bool ok) {
  if (!ok) {
    Require(!img.is() && !img.data);
    return;
  }
  if (!img.soft()) return;  // a GPU mode has nothing to read here
  ov_fuzz::CheckRead(img, true, ImageSizeCap{16384, 16384 * 16, uint64_t(1) << 32});
  if (img.cube()) {
    Require(img.w() == img.h());
    img.blurCubeMips();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  {
    File f(data, int(size));
    Image img;
    Check(img, img.loadIMG(f));
  }
  {
    File f(data, int(size));
    Image img;
    Check(img, img.loadGFX(f));
  }
  {
    File f(data, int(size));
    Image img;
    Check(img, img.load(f));
  }
  return 0;
}
