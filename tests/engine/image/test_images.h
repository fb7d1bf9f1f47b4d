// Where the reference pictures installed with Go's image packages live, and a
// pixel read that locks and unlocks around it.
#pragma once
#include <string>

#include "engine/image/image.h"

namespace ov_test {

inline const std::string GoImages = "/usr/share/go-1.19/src/image/testdata/";
inline const std::string Suite = "/usr/share/go-1.19/src/image/png/testdata/pngsuite/";

inline OV::Color At(OV::Image& img, int x, int y, int m = 0) {
  img.lockRead(m);
  OV::Color c = img.getColor(x, y);
  img.unlock();
  return c;
}

}  // namespace ov_test
