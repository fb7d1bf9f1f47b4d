// Map: defaults | reading the blocks | resolving the images | loading by
// name and the cache | FogSettings
#include "engine/scene/environment.h"

#include "engine/file/file.h"
#include "engine/math/srgb.h"
#include "engine/misc/path.h"
#include "engine/render/material_file.h"
#include "engine/scene/weather.h"

namespace OV {

// --- Defaults ---

EnvAtmosphere EnvAtmosphereDefaults() {
  // Apart from enabled, the struct gives its members no initial values, so the three arrays hold
  // garbage until the loops below fill them. A list shorter than its array would still compile and
  // leave zeros at the end.
  EnvAtmosphere a;
  a.enabled = 1;
  const float values[EnvAtmosphereFloats] = {6360, 100, 8,  0.003996f, 0.00044f, 1.2f,   0.8f, 25, 15,
                                             0.00465f, 60, 1, 1,      1,        0.001f, 0.2f, 0,  1};
  for (int i = 0; i < EnvAtmosphereFloats; i++) a.values[i] = values[i];
  const Vec vecs[EnvAtmosphereVecs] = {{0.005802f, 0.013558f, 0.0331f}, {0.00065f, 0.001881f, 0.000085f},
                                       {0.3f, 0.3f, 0.3f}, {2, 2, 2}, {0, 1, 0}, {0, 0, 0}};
  for (int i = 0; i < EnvAtmosphereVecs; i++) a.vecs[i] = vecs[i];
  const int32_t sizes[4] = {192, 108, 16, 32};
  for (int i = 0; i < 4; i++) a.lutSizes[i] = sizes[i];
  return a;
}

// Takes preset 0 apart into the stored layout: w11 goes to header byte 7 and the other parameters
// go to the float array behind value 0.
EnvWeather EnvWeatherDefaults() {
  const WeatherParams p = WeatherPreset(0);
  EnvWeather w{{0, 1, 1, 1, 1, 1, 0, p.w11}, {}};
  w.values[0] = 0;
  // Skipping w11 closes the gap that value 0 opened: w0 lands in values[1], w10 in values[11], and
  // from w12 on the index is unchanged, so w12 lands in values[12].
  for (int i = 0; i < WeatherParamCount; i++)
    if (i != 11) w.values[i < 11 ? i + 1 : i] = p.value(i);
  return w;
}

// layer indexes both four-entry tables unchecked, so it must be 0 .. 3. Higher layers drift more
// slowly, at equal speed on both axes; the colour stays the struct's white.
EnvCloudLayer EnvCloudLayerDefault(int layer) {
  static constexpr float Scales[4] = {5.0f / 14, 5.0f / 12, 0.5f, 0.625f};
  static constexpr float Speeds[4] = {0.01f, 0.008f, 0.006f, 0.004f};
  EnvCloudLayer l;
  l.scale = Scales[layer];
  l.velocity = Vec2(Speeds[layer], Speeds[layer]);
  return l;
}

// The blocks' plain members have no initialisers, so reset gives them their first values.
Environment::Environment() { reset(); }

void Environment::reset() {
  ambient.enabled = 1;
  ambient.color = Vec(0.366f, 0.366f, 0.366f);
  ambient.nsColor = Vec(0, 0, 0);
  clouds.enabled = 1;
  clouds.verticalScale = 1.05f;
  for (int i = 0; i < 4; i++) {
    const EnvCloudLayer d = EnvCloudLayerDefault(i);
    EnvCloudLayer& l = clouds.layers[i];
    l.scale = d.scale, l.velocity = d.velocity, l.color = d.color;
    l.image.clear();
  }
  fog.enabled = fog.second = 0;
  fog.density = 0.02f;
  fog.color = Vec(0.5f, 0.5f, 0.5f);
  sky.enabled = 1;
  sky.atmosphereFlag = 0;
  sky.fraction = 0.8f;
  sky.densityExp = 1;
  sky.horizonExp = 3.5f;
  // Both sky colours are written here as linear values and stored in sRGB.
  sky.horizonColor = LinearToSRGB(Vec4(0.093f, 0.202f, 0.374f, 1));
  sky.skyColor = LinearToSRGB(Vec4(0.032f, 0.113f, 0.240f, 1));
  sky.image.clear();
  sky.orn = Matrix3(Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1));
  sky.image2.clear();
  sky.atmosphere = EnvAtmosphereDefaults();
  sun.enabled = 1;
  sun.secondByte = 128;
  sun.params[0] = 0.15f, sun.params[1] = 0.2f, sun.params[2] = 0.15f;
  // Already unit length: 0.25 + 0.5 + 0.25 = 1.
  sun.direction = Vec(-0.5f, 0.70710677f, -0.5f);
  sun.color = Vec(0.95f, 0.95f, 0.95f);
  sun.color2 = Vec(0.12f, 0.12f, 0.12f);
  sun.imageColor = Vec4(1, 1, 1, 1);
  sun.image.clear();
  weather = EnvWeatherDefaults();
}

// --- Reading the blocks ---
// Every read is checked against what the file holds: a short read clears ok,
// and a length or sub-version the file cannot hold fails the whole load.

namespace {

bool SubVersion(File& f, uint32_t& v) {
  f.getVarUInt(v);
  return f.ok;
}

// A name of at most NameMax units, its length checked against the bytes left.
bool Name(File& f, Str& out) {
  // Room for a terminator and one unit past the limit, which lets the length test below tell a
  // name of 1024 units from one of 1023.
  char16_t units[Environment::NameMax + 2];
  f.getStr32(units, Environment::NameMax + 2);
  if (!f.ok) return false;
  out = Str(units);
  if (out.length() > Environment::NameMax) {
    // Clearing ok makes an overlong name look like a short read to whoever tests the file
    // afterwards.
    f.ok = 0;
    return false;
  }
  return true;
}

// A length above 16 names no asset: 255 is an old name record (skipped), any
// other gives the zero UID with nothing more read.
bool Id(File& f, UID& id) {
  id = f.getUID();
  return f.ok;
}

bool Ambient(File& f, Environment& e) {
  uint32_t v;
  if (!SubVersion(f, v) || v > 1) return false;
  f.get(e.ambient.enabled);
  f.get(e.ambient.color);
  // The object is not reset before a load, so a field that an older sub-version lacks must be
  // written here or it would keep the value of the previous environment.
  if (v == 1) f.get(e.ambient.nsColor);
  else e.ambient.nsColor = Vec(0, 0, 0);
  return f.ok;
}

// Sub-versions 0 .. 4, read and discarded.
bool Legacy(File& f) {
  // Payload bytes by sub-version: 20, 20, 17, 16 and 17. The largest sets the size of the skip
  // buffer, so a longer entry needs a larger buffer.
  static constexpr int Bytes[5] = {4 + 16, 4 + 16, 5 + 12, 4 + 12, 1 + 16};
  uint32_t v;
  if (!SubVersion(f, v) || v > 4) return false;
  uint8_t skip[20];
  return f.get(skip, Bytes[v]);
}

bool Clouds(File& f, Environment& e, EnvironmentNames& names) {
  uint32_t v;
  if (!SubVersion(f, v) || v != 0) return false;
  float discarded;
  f.get(e.clouds.enabled);
  f.get(e.clouds.verticalScale);
  // Read only to move past it; the layers follow directly.
  f.get(discarded);
  for (int i = 0; i < 4; i++) {
    EnvCloudLayer& l = e.clouds.layers[i];
    f.get(l.scale);
    f.get(l.velocity);
    f.get(l.color);
    if (!Name(f, names.clouds[i])) return false;
  }
  return f.ok;
}

bool Fog(File& f, Environment& e) {
  uint32_t v;
  if (!SubVersion(f, v) || v != 0) return false;
  f.get(e.fog.enabled);
  f.get(e.fog.second);
  f.get(e.fog.density);
  f.get(e.fog.color);
  return f.ok;
}

bool Atmosphere(File& f, EnvAtmosphere& a) {
  uint32_t v;
  if (!SubVersion(f, v) || v > 1) return false;
  f.get(a.enabled);
  f.get(a.values, int(sizeof(a.values)));
  // Sub-version 0 stores four vectors, and the last two then get the same values as in
  // EnvAtmosphereDefaults.
  const int vecs = v == 1 ? 6 : 4;
  f.get(a.vecs, vecs * int(sizeof(Vec)));
  if (v == 0) a.vecs[4] = Vec(0, 1, 0), a.vecs[5] = Vec(0, 0, 0);
  f.get(a.lutSizes, int(sizeof(a.lutSizes)));
  return f.ok;
}

bool SkyBlock(File& f, Environment& e, EnvironmentNames& names) {
  uint32_t v;
  if (!SubVersion(f, v) || v > 1) return false;
  f.get(e.sky.enabled);
  f.get(e.sky.fraction);
  f.get(e.sky.densityExp);
  f.get(e.sky.horizonExp);
  f.get(e.sky.horizonColor);
  f.get(e.sky.skyColor);
  f.get(e.sky.orn);
  if (!Name(f, names.sky[0]) || !Name(f, names.sky[1])) return false;
  // Sub-version 0 ends after the two names, so the atmosphere falls back to its defaults instead
  // of keeping an earlier one.
  if (v == 0) {
    e.sky.atmosphereFlag = 0;
    e.sky.atmosphere = EnvAtmosphereDefaults();
    return f.ok;
  }
  f.get(e.sky.atmosphereFlag);
  return f.ok && Atmosphere(f, e.sky.atmosphere);
}

bool SunBlock(File& f, Environment& e, EnvironmentNames& names) {
  uint32_t v;
  if (!SubVersion(f, v) || v > 1) return false;
  f.get(e.sun.enabled);
  // Sub-version 0 has one more byte here; without consuming it every later sun field would be read
  // one byte early.
  if (v == 0) {
    uint8_t discarded;
    f.get(discarded);
  }
  f.get(e.sun.secondByte);
  f.get(e.sun.params, int(sizeof(e.sun.params)));
  f.get(e.sun.direction);
  f.get(e.sun.color);
  f.get(e.sun.color2);
  f.get(e.sun.imageColor);
  if (v == 0) return Name(f, names.sun);
  return Id(f, names.sunId);
}

// Undoes the index shift of EnvWeatherDefaults to find the range: value 1 uses parameter 0, value
// 11 uses parameter 10, value 12 uses parameter 12. Value 0 is no weather parameter and brings its
// own range.
float ClampValue(int i, float x) {
  if (i == 0) return WeatherClamp(WeatherRange{0, -1, false}, x);
  return WeatherClamp(WeatherParamRange(i <= 11 ? i - 1 : i), x);
}

bool WeatherBlock(File& f, Environment& e) {
  uint32_t v;
  if (!SubVersion(f, v) || v != 0) return false;
  f.get(e.weather.header, EnvWeatherHeader);
  f.get(e.weather.values, int(sizeof(e.weather.values)));
  if (f.ok != 1) return false;
  // Out-of-range weather is pulled into range and does not fail the load. The header bytes are
  // unsigned, so only their upper end needs a test: a byte 6 of 200 becomes 7.
  for (int i = 0; i < EnvWeatherValues; i++) e.weather.values[i] = ClampValue(i, e.weather.values[i]);
  if (e.weather.header[6] > 7) e.weather.header[6] = 7;
  if (e.weather.header[7] > 2) e.weather.header[7] = 2;
  return true;
}

}  // namespace

// Blocks follow one another without lengths, so an unknown sub-version cannot be skipped and ends
// the read. The order of the calls is the file's layout; only version 0 has the legacy block and
// only version 2 the weather.
bool ReadEnvironment(File& f, Environment& e, EnvironmentNames& names) {
  uint8_t magic[4] = {};
  if (!f.get(magic, 4) || magic[0] != 'E' || magic[1] != 'N' || magic[2] != 'V' || magic[3] != 0) return false;
  uint32_t version;
  if (!SubVersion(f, version) || version > 2) return false;
  if (version < 2) e.weather = EnvWeatherDefaults();
  if (!Ambient(f, e)) return false;
  if (version == 0 && !Legacy(f)) return false;
  if (!Clouds(f, e, names) || !Fog(f, e) || !SkyBlock(f, e, names) || !SunBlock(f, e, names)) return false;
  if (version == 2 && !WeatherBlock(f, e)) return false;
  return f.ok;
}

// --- Resolving the images ---

namespace {

// A name that is absolute or climbs above the data root gives no image.
void Resolve(ImagePtr& out, const Str& name, const Str& folder) {
  // Cleared before the tests, so an empty or refused name leaves no image rather than the previous
  // one.
  out.clear();
  if (!name.is() || !MaterialTextureNameAllowed(folder, name)) return;
  out.require(name, folder.is() ? folder.text() : nullptr);
}

}  // namespace

// Images are requested only after the whole file has been read, so a damaged file requests none.
// An image that cannot be resolved does not fail the load.
bool Environment::load(File& f, const Str& folder) {
  EnvironmentNames names;
  if (!ReadEnvironment(f, *this, names)) {
    reset();
    return false;
  }
  for (int i = 0; i < 4; i++) Resolve(clouds.layers[i].image, names.clouds[i], folder);
  Resolve(sky.image, names.sky[0], folder);
  Resolve(sky.image2, names.sky[1], folder);
  // A sun block fills either the id or the name. Without a valid id the name decides, and an empty
  // one just clears the image.
  if (names.sunId.valid()) sun.image.require(names.sunId, folder.is() ? folder.text() : nullptr);
  else Resolve(sun.image, names.sun, folder);
  return true;
}

// --- Loading by name and the cache ---

bool Environment::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    reset();
    return false;
  }
  return load(f, FileDir(name));
}

// Entry point for loading a cache element by name; data must point to a constructed Environment,
// as the cast is unchecked.
template <>
bool ClassFunc<Environment>::LoadName(void* data, const Str& name) {
  return static_cast<Environment*>(data)->load(name);
}

// The cache is a function-local static, built on the first call, so other static initialisers can
// use it whatever their order.
Cache<Environment>& EnvironmentCache() {
  ImageCache();  // made first, so it outlives the environments that hold its images
  static Cache<Environment> cache("Environment", 64);
  return cache;
}

namespace {
// Built before main, as every cache the worlds reach.
[[maybe_unused]] Cache<Environment>& BuiltEarly = EnvironmentCache();
}  // namespace

// --- FogSettings ---

FogSettingsClass::FogSettingsClass() : color(SRGBToLinear(Vec(0.5f, 0.5f, 0.5f))) {}
// Holds its colour in linear space, about 0.21 per channel, whereas Environment's default fog
// colour stays 0.5 as written.
FogSettingsClass FogSettings;

}  // namespace OV
