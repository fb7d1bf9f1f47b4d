// Water materials: defaults, the versioned reader, loading with the image
// lookups, and the "Water Material" cache.
//
// Map: defaults | reading | loading | the cache
#include "engine/scene/water_mtrl.h"

#include "engine/file/file.h"
#include "engine/math/srgb.h"
#include "engine/misc/path.h"
#include "engine/render/material_file.h"
#include "engine/scene/water.h"

namespace OV {

// --- Defaults ---
WaterMtrl::~WaterMtrl() {
  if (Water.lastSet == this) Water.lastSet = nullptr;
}

void WaterMtrl::defaultsAfterBlock() {
  colorShallow = SRGBToLinear(Vec(0.45f, 0.78f, 0.78f));
  colorDepth = 8;
  foamAmount = 0.5f;
  foamDepth = 1.5f;
  causticScale = 0.25f;
  causticIntensity = 0.4f;
  foamColor = Vec(1, 1, 1);
  waveCount = 0;
  waveLength = 24;
  waveAmplitude = 0.4f;
  waveSteepness = 0.6f;
  waveAngle = 0;
  waveSpeed = 1;
  waveExtra = 0;
  underDensity = Vec2(-1, -1);
}

void WaterMtrl::defaults() {
  static_cast<WaterMtrlParams&>(*this) = WaterMtrlParams();
  colorUnderwater = SRGBToLinear(Vec(0.329f, 0.708f, 1));
  defaultsAfterBlock();
}

void WaterMtrl::reset() {
  defaults();
  colorMap.clear();
  normalMap.clear();
  bumpMap.clear();
  if (Water.lastSet == this) Water.lastSet = nullptr;
}

Vec2 WaterMtrl::underDensityUsed() const {
  const Vec2 d = density();
  return {underDensity.x < 0 ? d.x : underDensity.x, underDensity.y < 0 ? d.y : underDensity.y};
}

// --- Reading ---
namespace {

void Skip(File& f, int bytes) {
  uint8_t scratch[12];
  f.get(scratch, bytes);
}

// A name in the current string form, or the 32-bit-length form of version 0.
// The length is checked against the file before reading; a name longer than
// NameMax units fails the load, as material names do.
Str Name(File& f, bool str32) {
  char16_t units[WaterMtrl::NameMax + 2];
  if (str32) f.getStr32(units, WaterMtrl::NameMax + 2);
  else f.getStr(units, WaterMtrl::NameMax + 2);
  if (!f.ok) return Str();
  Str name(units);
  if (name.length() > WaterMtrl::NameMax) {
    f.ok = 0;
    return Str();
  }
  return name;
}

void Names(File& f, WaterMtrlNames& names, bool str32) {
  names.color = Name(f, str32);
  names.normal = Name(f, str32);
  names.bump = Name(f, str32);
}

void ReadV0(File& f, WaterMtrl& m, WaterMtrlNames& names) {
  float* b = m.block;
  f.get(&b[10], 8);  // density
  Skip(f, 8);
  f.get(b[7]);
  f.get(b[8]);
  f.get(b[9]);
  f.get(b[5]);
  Skip(f, 8);
  f.get(b[12]);
  f.get(b[13]);
  Skip(f, 8);
  f.get(b[6]);
  Skip(f, 8);
  Skip(f, 12);
  Vec color;
  f.get(&color, 12);
  f.get(&m.colorUnderwater, 12);
  Skip(f, 12);
  m.color(SRGBToLinear(color));
  m.colorUnderwater = SRGBToLinear(m.colorUnderwater);
  for (int i = 7; i <= 9; i++) b[i] = 1 / b[i];  // version 0 stored the reciprocals
  names.color = Name(f, true);
  names.normal = Name(f, true);
  Name(f, true);
}

void ReadV1(File& f, WaterMtrl& m, WaterMtrlNames& names) {
  f.get(m.block, 12);
  float t = 0;
  f.get(t);
  f.get(&m.block[4], 40);
  m.block[3] = 1 - t;
  f.get(&m.colorUnderwater, 12);
  Skip(f, 12);
  Skip(f, 4);
  Names(f, names, false);
}

// Versions 2 to 7: the block and the under-water colour, then what each adds.
void ReadV2To7(File& f, WaterMtrl& m, WaterMtrlNames& names, uint32_t v) {
  f.get(m.block, 56);
  f.get(&m.colorUnderwater, 12);
  if (v == 2) {
    Skip(f, 12);
    Skip(f, 4);
  }
  if (v >= 4) {
    f.get(&m.colorShallow, 12);
    f.get(m.colorDepth);
    f.get(&m.foamColor, 12);
    f.get(m.foamAmount);
    f.get(m.foamDepth);
    f.get(m.causticScale);
    f.get(m.causticIntensity);
    f.get(m.waveCount);
    f.get(m.waveLength);
    f.get(m.waveAmplitude);
    f.get(m.waveSteepness);
    f.get(m.waveAngle);
    if (v >= 5) f.get(m.waveExtra);
    if (v >= 6) f.get(m.waveSpeed);
    if (v >= 7) f.get(&m.underDensity, 8);
  }
  Names(f, names, false);
}

}  // namespace

bool ReadWaterMtrl(File& f, WaterMtrl& m, WaterMtrlNames& names) {
  names = WaterMtrlNames();
  const uint32_t version = f.getVarUInt();
  if (!f.ok || version > WaterMtrl::Version) return false;
  if (version == 0) {
    m.reset();
    ReadV0(f, m, names);
    return f.ok;
  }
  m.defaultsAfterBlock();  // older files get the defaults for what they lack
  if (version == 1) ReadV1(f, m, names);
  else ReadV2To7(f, m, names, version);
  return f.ok;
}

// --- Loading ---
// A name that is absolute or climbs above the data root is treated as missing.
static void Resolve(ImagePtr& out, const Str& name, const Str& folder) {
  out.clear();
  if (!name.is() || !MaterialTextureNameAllowed(folder, name)) return;
  out.get(name, folder.is() ? folder.text() : nullptr);
}

bool WaterMtrl::load(File& f, const Str& folder) {
  WaterMtrlNames names;
  if (!ReadWaterMtrl(f, *this, names)) {
    reset();
    return false;
  }
  Resolve(colorMap, names.color, folder);
  Resolve(normalMap, names.normal, folder);
  Resolve(bumpMap, names.bump, folder);
  return true;
}

bool WaterMtrl::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    reset();
    return false;
  }
  return load(f, FileDir(name));
}

template <>
bool ClassFunc<WaterMtrl>::LoadName(void* data, const Str& name) {
  return static_cast<WaterMtrl*>(data)->load(name);
}

// --- The cache ---
Cache<WaterMtrl>& WaterMtrlCache() {
  ImageCache();  // made first, so it outlives the materials that hold its images
  static Cache<WaterMtrl> cache("Water Material", 64);
  return cache;
}

}  // namespace OV
