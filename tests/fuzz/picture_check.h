// What every picture target checks after a read: a failed read leaves the
// image empty; a good one is a soft image inside the size cap whose every
// stored byte can be read.
#pragma once
#include <cstdint>

#include "engine/file/file.h"
#include "engine/image/image.h"

namespace ov_fuzz {

inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// Reads every byte of every mip and face, so a short buffer shows under ASan.
inline uint32_t TouchPixels(OV::Image& img) {
  uint32_t sum = 0;
  for (int f = 0; f < img.faces(); f++)
    for (int m = 0; m < img.mips; m++) {
      Require(img.lock(OV::LOCK_READ, m, f));
      int rows = OV::ImageRows(img.hwSize.x, img.hwSize.y, m, img.hwType);
      for (int z = 0; z < img.ld(); z++)
        for (int y = 0; y < rows; y++) {
          const uint8_t* row = img.lockData + int64_t(z) * img.pitch2 + int64_t(y) * img.pitch;
          for (uint32_t x = 0; x < img.pitch; x++) sum += row[x];
        }
      img.unlock();
    }
  return sum;
}

inline void CheckRead(OV::Image& img, bool ok, const OV::ImageSizeCap& cap = {}) {
  if (!ok) {
    Require(!img.is() && !img.data && !img.lockCount);
    return;
  }
  Require(img.is() && img.soft() && img.lockCount == 0);
  Require(cap.allows(img.w(), int64_t(img.h()) * img.d()));
  TouchPixels(img);
}

// One reader of one picture format over the input, from a memory File.
template <typename Read>
int FuzzPicture(const uint8_t* data, size_t size, Read read) {
  OV::File f(data, int(size));
  OV::Image img;
  CheckRead(img, read(img, f), OV::ImageSizeCap{});
  return 0;
}

}  // namespace ov_fuzz
