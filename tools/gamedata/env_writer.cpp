/*
 * Writes an environment as one binary stream: a tag and a version, then ambient, clouds, fog, sky,
 * atmosphere, sun and weather, each opened by a number of its own. No field is labelled, so the
 * order and width of the puts are the format, and a reader has to take them in the same order.
 */
#include "tools/gamedata/env_writer.h"

#include "engine/file/file.h"

namespace OV {

namespace {

// Drops trailing zero bytes and writes the count first: an id of 5 and fifteen zeros becomes 1, 5.
// Zeros between other bytes stay, and an all-zero id is just the count 0.
void PutId(File& f, const UID& id) {
  int n = 16;
  while (n > 0 && !id.b[n - 1]) n--;
  f.put(uint8_t(n));
  f.put(id.b, n);
}

}  // namespace

bool WriteEnvironment(File& f, const Environment& e, const EnvironmentNames& names) {
  // Four bytes: the letters and the literal's closing zero.
  f.put("ENV", 4);
  f.putVarUInt(Environment::Version);
  f.putVarUInt(1);  // ambient
  f.put(e.ambient.enabled);
  f.put(e.ambient.color);
  f.put(e.ambient.nsColor);
  f.putVarUInt(0);  // clouds
  f.put(e.clouds.enabled);
  f.put(e.clouds.verticalScale);
  f.put(0.0f);  // a float no version reads
  for (int i = 0; i < 4; i++) {
    const EnvCloudLayer& l = e.clouds.layers[i];
    f.put(l.scale);
    f.put(l.velocity);
    f.put(l.color);
    f.putStr32(names.clouds[i]);
  }
  f.putVarUInt(0);  // fog
  f.put(e.fog.enabled);
  f.put(e.fog.second);
  f.put(e.fog.density);
  f.put(e.fog.color);
  f.putVarUInt(1);  // sky
  f.put(e.sky.enabled);
  f.put(e.sky.fraction);
  f.put(e.sky.densityExp);
  f.put(e.sky.horizonExp);
  f.put(e.sky.horizonColor);
  f.put(e.sky.skyColor);
  f.put(e.sky.orn);
  f.putStr32(names.sky[0]);
  f.putStr32(names.sky[1]);
  f.put(e.sky.atmosphereFlag);
  const EnvAtmosphere& a = e.sky.atmosphere;
  f.putVarUInt(1);  // atmosphere
  f.put(a.enabled);
  f.put(a.values, int(sizeof(a.values)));
  f.put(a.vecs, int(sizeof(a.vecs)));
  f.put(a.lutSizes, int(sizeof(a.lutSizes)));
  f.putVarUInt(1);  // sun
  f.put(e.sun.enabled);
  f.put(e.sun.secondByte);
  f.put(e.sun.params, int(sizeof(e.sun.params)));
  f.put(e.sun.direction);
  f.put(e.sun.color);
  f.put(e.sun.color2);
  f.put(e.sun.imageColor);
  PutId(f, names.sunId);
  f.putVarUInt(0);  // weather
  f.put(e.weather.header, EnvWeatherHeader);
  f.put(e.weather.values, int(sizeof(e.weather.values)));
  return f.ok;
}

}  // namespace OV
