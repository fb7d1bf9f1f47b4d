// Environment: a named set of outdoor lighting and sky settings in its own
// file ("ENV", versions 0 .. 2): ambient light, four cloud layers, fog, the
// sky with an optional atmosphere, the sun and the weather. Elements of the
// "Environment" cache. Beside it FogSettings, the fog record 3D immediate
// drawing reads.
//
// Map: blocks | Environment | the names a file gives | loading | FogSettings
#pragma once
#include <cstdint>

#include "engine/file/cache.h"
#include "engine/image/image_ptr.h"
#include "engine/math/matrix.h"
#include "engine/math/vec.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/misc/uid.h"

namespace OV {

class File;

// --- Blocks ---
struct EnvCloudLayer {
  float scale = 0;
  Vec2 velocity{0, 0};
  Vec4 color{1, 1, 1, 1};
  ImagePtr image;
};

inline constexpr int EnvAtmosphereFloats = 18, EnvAtmosphereVecs = 6;
struct EnvAtmosphere {
  uint8_t enabled = 1;
  float values[EnvAtmosphereFloats];
  Vec vecs[EnvAtmosphereVecs];
  int32_t lutSizes[4];
};

inline constexpr int EnvWeatherHeader = 8, EnvWeatherValues = 19;
struct EnvWeather {
  uint8_t header[EnvWeatherHeader];  // byte 6 at most 7; byte 7 is the preset's w11
  float values[EnvWeatherValues];    // value 0, then w0 .. w10, then w12 .. w18
};

// --- Environment ---
class Environment {
 public:
  static constexpr uint32_t Version = 2;
  static constexpr int NameMax = 1023;  // units of an image name

  struct {
    uint8_t enabled;
    Vec color, nsColor;
  } ambient;
  struct {
    uint8_t enabled;
    float verticalScale;
    EnvCloudLayer layers[4];
  } clouds;
  struct {
    uint8_t enabled, second;
    float density;
    Vec color;
  } fog;
  struct {
    uint8_t enabled, atmosphereFlag;
    float fraction, densityExp, horizonExp;
    Vec4 horizonColor, skyColor;
    ImagePtr image;
    Matrix3 orn;
    ImagePtr image2;
    EnvAtmosphere atmosphere;
  } sky;
  struct {
    uint8_t enabled, secondByte;
    float params[3];
    Vec direction, color, color2;
    Vec4 imageColor;
    ImagePtr image;
  } sun;
  EnvWeather weather;

  Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Every default back, every image reference released.
  void reset();
  // f at the magic; image names resolve against folder. On failure the
  // object is at its defaults with no images.
  bool load(File& f, const Str& folder);
  bool load(const Str& name);
};

// The defaults of each block.
EnvAtmosphere EnvAtmosphereDefaults();
EnvWeather EnvWeatherDefaults();
EnvCloudLayer EnvCloudLayerDefault(int layer);  // without an image

// --- What a file names ---
struct EnvironmentNames {
  Str clouds[4];
  Str sky[2];
  Str sun;     // sub-version 0 of the sun block
  UID sunId;   // sub-version 1
};

// Reads the file into env (no images) and names; false on any fault. env
// may then hold part of the file.
bool ReadEnvironment(File& f, Environment& env, EnvironmentNames& names);

Cache<Environment>& EnvironmentCache();

// --- FogSettings ---
struct FogSettingsClass {
  uint8_t enabled = 0, second = 0;
  float density = 0.02f;
  float values[2] = {0, 0};
  Vec color;  // SRGBToLinear of (0.5, 0.5, 0.5)
  FogSettingsClass();
};
extern FogSettingsClass FogSettings;

}  // namespace OV
