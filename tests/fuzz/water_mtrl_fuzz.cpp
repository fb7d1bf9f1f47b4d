// Water material files: arbitrary bytes loaded as one (names checked against
// the folder rules and looked up beside it); a failed load must leave the
// defaults, and the waves of whatever was read must stay in range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/file/file.h"
#include "engine/scene/water_mtrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::WaterMtrl m;
  const bool ok = m.load(f, OV::Str("Mat/"));
  const OV::WaterMtrl defaults;
  if (!ok && (std::memcmp(m.block, defaults.block, sizeof(m.block)) || m.colorMap || m.normalMap || m.bumpMap))
    std::abort();
  OV::WaterWave waves[OV::WaterWavesMax];
  const int n = OV::WaterWaves(m, waves);
  if (n < 0 || n > OV::WaterWavesMax) std::abort();
  for (int i = 0; i < n; i++)
    if (waves[i].speed < 0 || std::isnan(waves[i].amplitude)) std::abort();
  return 0;
}
