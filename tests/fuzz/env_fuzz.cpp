// Environment files: arbitrary bytes loaded as one. Every image name or UID
// resolves to an empty element (the image cache's loader is replaced), so
// references are taken and given back without a disk behind them. A failed
// load must leave the defaults without an image; a loaded weather block must
// be inside its ranges.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/scene/environment.h"

namespace {

bool AnyName(void*, const OV::Str&, void*) { return true; }

bool NoImage(const OV::Environment& e) {
  for (const OV::EnvCloudLayer& l : e.clouds.layers)
    if (l.image) return false;
  return !e.sky.image && !e.sky.image2 && !e.sun.image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static const bool loader = [] {
    OV::ImageCache().setLoader(AnyName, nullptr);
    return true;
  }();
  (void)loader;
  {
    OV::File f(data, int(size));
    OV::Environment e;
    const bool ok = e.load(f, OV::Str("Env/"));
    const OV::Environment defaults;
    if (!ok && (!NoImage(e) || std::memcmp(&e.weather, &defaults.weather, sizeof(e.weather)) ||
                e.fog.density != defaults.fog.density || e.sky.fraction != defaults.sky.fraction))
      std::abort();
    if (e.weather.header[6] > 7 || e.weather.header[7] > 2) std::abort();
    for (float v : e.weather.values)
      if (std::isnan(v)) std::abort();
  }
  if (OV::ImageCache().elms() != 0) std::abort();  // every reference went with the environment
  return 0;
}
