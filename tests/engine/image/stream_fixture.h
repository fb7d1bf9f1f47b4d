// What the streaming and texture-budget tests share: IMG files of GPU mode
// filled with random bytes, loads through the image cache, and bounded waits
// for the stream thread.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_stream.h"
#include "gpu_double.h"
#include "temp_folder.h"

namespace ov_test {

// A soft image of random bytes in every mip, saved as an IMG file whose mode
// byte says 2D, so loading it makes a texture.
inline OV::Image WriteTexture(const std::string& path, int w, int h, int type, int mips, uint64_t seed = 1) {
  OV::Image src;
  src.create(w, h, 1, type, OV::IMAGE_SOFT, mips);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  uint8_t* p = src.data;
  for (uint32_t i = 0, n = src.memUsage(); i < n; i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    p[i] = uint8_t(x >> 24);
  }
  src.save(OV::Str(path.c_str()));
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(18);  // magic, version, x, y, z, type: then the mode
  f.put(char(OV::IMAGE_2D));
  return src;
}

inline std::vector<char> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

// Every mip of `img` holds the texels of the same mip of `src` (the padding
// past a mip's size aside).
inline bool SameMips(OV::Image& img, OV::Image& src) {
  if (img.mips != src.mips || img.hwType != src.hwType) return false;
  for (int m = 0; m < src.mips; m++) {
    if (!img.lockRead(m)) return false;
    bool same = src.lockRead(m) && img.pitch == src.pitch;
    OV::VecI s = src.mipSize(m);
    int rows = OV::ImageBlocksY(s.x, s.y, 0, src.hwType), bytes = OV::ImagePitch(s.x, s.y, 0, src.hwType);
    for (int r = 0; r < rows && same; r++)
      same = memcmp(img.lockData + size_t(r) * img.pitch, src.lockData + size_t(r) * src.pitch, size_t(bytes)) == 0;
    src.unlock();
    img.unlock();
    if (!same) return false;
  }
  return true;
}

template <class Done>
bool WaitFor(Done done) {
  for (int i = 0; i < 5000 && !done(); i++) usleep(2000);  // ten seconds at most
  return done();
}

inline bool StreamsIdle() {
  return OV::ImageStreamsQueued() == 0 && !OV::ImageStreamsBusy();
}

inline OV::Image* Cached(const std::string& path) { return OV::ImageCache().get(OV::Str(path.c_str()).text()); }

}  // namespace ov_test
