// WaterMtrl: the material of a water surface (colours for the surface, the
// shallows and the view from below, foam, caustics, up to eight waves and
// three textures), its file (no magic, versions 0 to 7) and the typed cache
// "Water Material". WaterWaves turns the wave settings into the records the
// water shader receives.
//
// Map: the parameter block | the material | the file | the cache | waves
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/image/image_ptr.h"
#include "engine/math/vec.h"
#include "engine/math/vec2.h"

namespace OV {

class File;

// --- The parameter block ---
// The 14 floats handed to "WaterMaterial" as they stand: the surface colour
// (0..2), further surface parameters (3..9, of which 7..9 are scales), the
// under-water fog density (10, 11) and two more surface parameters (12, 13).
struct WaterMtrlParams {
  float block[14] = {1, 1, 1, 0, 0.02f, 1, 0, 0.005f, 0.1f, 0.01f, 0.3f, 0, 0.1f, 0.06f};

  Vec color() const { return {block[0], block[1], block[2]}; }
  void color(const Vec& c) { block[0] = c.x, block[1] = c.y, block[2] = c.z; }
  Vec2 density() const { return {block[10], block[11]}; }
};
static_assert(sizeof(WaterMtrlParams) == 56);

// --- The material ---
class WaterMtrl : public WaterMtrlParams {
 public:
  static constexpr uint32_t Version = 7;
  // Image names keep at most this many units; longer ones are cut.
  static constexpr int NameMax = 1023;

  WaterMtrl() { defaults(); }
  WaterMtrl(const WaterMtrl&) = delete;
  WaterMtrl& operator=(const WaterMtrl&) = delete;
  // A material going away cannot stay the last one bound: another created
  // at its address would then never be bound.
  ~WaterMtrl();

  Vec colorUnderwater, colorShallow;
  float colorDepth, foamAmount, foamDepth, causticScale, causticIntensity;
  Vec foamColor;
  uint8_t waveCount;
  float waveLength, waveAmplitude, waveSteepness, waveAngle, waveSpeed, waveExtra;
  Vec2 underDensity;
  ImagePtr colorMap, normalMap, bumpMap;

  void reset();
  // The file by name; images resolve beside it. False (and the defaults) when
  // it cannot be opened, has an unknown version or is short.
  bool load(const Str& name);
  bool load(File& f, const Str& folder);
  // Binds this material to the water shader (bound by Water.bindShader);
  // nothing when it is the one bound last. Allocates nothing once the default
  // textures exist.
  void set() const;
  // "WaterUnderDensity": underDensity with each negative part taken from density.
  Vec2 underDensityUsed() const;
  // colorShallow .. underDensity, what files before version 7 may lack.
  void defaultsAfterBlock();

 private:
  void defaults();
};

// The names a file held, before they are looked up (the images are counted
// references; tools and checks want the names).
struct WaterMtrlNames {
  Str color, normal, bump;
};
// f at the version. False on an unknown version or a short file; m and names
// then hold what was read. The reader of load, without the image lookups.
bool ReadWaterMtrl(File& f, WaterMtrl& m, WaterMtrlNames& names);

// --- The cache ---
Cache<WaterMtrl>& WaterMtrlCache();
using WaterMtrlPtr = CacheRef<WaterMtrl, WaterMtrlCache>;

// --- Waves ---
struct WaterWave {
  Vec2 dir;
  float amplitude, k, steepness;
  int32_t speed;  // angular speed in steps of pi/1800 per hour
};
inline constexpr int WaterWavesMax = 8;
// Fills waves and returns how many: min(waveCount, 8).
int WaterWaves(const WaterMtrl& m, WaterWave (&waves)[WaterWavesMax]);

}  // namespace OV
