// Binding a water material to the water shader: the parameter block, the
// three textures (1 x 1 defaults for missing maps), the surface colours and
// foam, and the waves with their phases on the wave clock.
//
// Map: default textures | set
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_memory.h"
#include "engine/image/image.h"
#include "engine/misc/time.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader_param.h"
#include "engine/scene/water.h"

namespace OV {

// --- Default textures ---
namespace {
// Sends one water material to the shader parameters held in Water.sh and MainShader: the raw
// block, the textures with their table slots, the colours and foam, then the wave arrays made by
// WaterWaves. Water.lastSet remembers the material sent last, and sending it again is skipped.
// Code that overwrites one of these parameters, or changes a material in place, must therefore
// clear lastSet first, as the under-water pass does. The two default images live from their first
// use until WaterDefaultTexturesDel.
Image WhiteTexture, FlatNormalTexture;

// Made on first use; a texture that cannot be made gives the zero texture,
// never a half-made image.
const Image* Default(Image& image, uint32_t pixel) {
  // An image already made comes back as it is, so the pixel counts only on the call that makes it.
  if (image.is()) return &image;
  if (!image.create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1) || !image.lock(LOCK_WRITE)) {
    image.del();
    return nullptr;
  }
  image.setPixel(0, 0, pixel);
  image.unlock();
  return &image;
}

// The textures bound and whether the material table's slots hold them.
void TraceTextures(const Image* col, const Image* nrm, const Image* bmp) {
  const Image* images[3] = {col, nrm, bmp};
  uint32_t slots[3];
  for (int i = 0; i < 3; i++) slots[i] = MetalMaterialTextureIndexFull(const_cast<Image*>(images[i]));
  char line[160];
  std::snprintf(line, sizeof(line), "WATER_TEXTURES frame=%" PRIu32 " indices=(%" PRIu32 ", %" PRIu32 ", %" PRIu32
                ") color=%d normal=%d bump=%d",
                MetalFrameNumber(), slots[0], slots[1], slots[2], int(MetalMaterialSlotHolds(slots[0], col)),
                int(MetalMaterialSlotHolds(slots[1], nrm)), int(MetalMaterialSlotHolds(slots[2], bmp)));
  LogLine(Str(line));
}

// Depths of 0.001 or less give 0 instead of a huge or infinite factor: 4 gives 0.25, 0.0005 gives
// 0.
float Inverse(float v) { return v <= 0.001f ? 0 : 1 / v; }
// Uses floor, not truncation, so a negative value wraps upwards: -0.25 gives 0.75.
double Frac(double v) { return v - std::floor(v); }
}  // namespace

void WaterDefaultTexturesDel() {
  WhiteTexture.del();
  FlatNormalTexture.del();
}

// --- set ---
void WaterMtrl::set() const {
  if (Water.lastSet == this) return;
  Water.lastSet = this;
  const WaterShaderPointers& s = Water.sh;
  s.Material->set(block, int(sizeof(block)));
  s.MtrlId->set(Water.idMaterial && Water.idMaterial == this ? 1.0f : 0.0f);

  const Image* col = colorMap ? colorMap() : Default(WhiteTexture, 0xFFFFFFFFu);
  const Image* nrm = normalMap ? normalMap() : Default(FlatNormalTexture, 0xFFFF8080u);
  // A missing bump map shares the flat image of the normal map.
  const Image* bmp = bumpMap ? bumpMap() : Default(FlatNormalTexture, 0xFFFF8080u);
  if (MainShader.bindMaterialTextureIndex()) {
    const uint32_t slots[4] = {MetalMaterialTextureIndexFull(const_cast<Image*>(col)),
                               MetalMaterialTextureIndexFull(const_cast<Image*>(nrm)),
                               MetalMaterialTextureIndexFull(const_cast<Image*>(bmp)), 0};
    const uint32_t zero[4] = {};
    MainShader.MtrlTexIdx->set(slots, int(sizeof(slots)));
    MainShader.MtrlTexIdx2->set(zero, int(sizeof(zero)));
  }
  MainShader.Col[0]->set(col);
  MainShader.Nrm[0]->set(nrm);
  MainShader.Ext[0]->set(bmp);
  if (MetalSwitch.trace_water && MetalCaptureActive()) TraceTextures(col, nrm, bmp);

  s.ColShallow->set(colorShallow);
  s.ColDepth->set(Inverse(colorDepth));
  s.FoamColor->set(foamColor);
  s.FoamAmount->set(foamAmount);
  s.FoamDepth->set(Inverse(foamDepth));
  s.CausticScale->set(causticScale);
  s.CausticIntensity->set(causticIntensity);

  WaterWave waves[WaterWavesMax];
  const int n = WaterWaves(*this, waves);
  s.WaveNum->set(float(n));
  // The arrays keep their old contents here; the count of 0 has already been sent.
  if (!n) return;
  constexpr double Pi = 3.14159265358979323846;
  const double t = Water.waveTime >= 0 ? Water.waveTime : Time.currentTime();
  // The fraction of the current hour: 5400 s gives 0.5. Wave speeds are whole cycles per hour, so
  // each wave ends the hour where it began and the wrap causes no jump.
  const double h = Frac(t / 3600);
  Vec4 a[WaterWavesMax], b[WaterWavesMax], p[WaterWavesMax];
  for (int i = 0; i < WaterWavesMax; i++) {
    if (i >= n) {
      // The arrays are sent at full length, so unused entries get a valid direction and no
      // amplitude.
      a[i] = Vec4(1, 0, 0, 1);
      b[i] = p[i] = Vec4(0, 0, 0, 0);
      continue;
    }
    const WaterWave& w = waves[i];
    a[i] = Vec4(w.dir.x, w.dir.y, w.amplitude, w.k);
    // Cycles per hour become radians per second: 900 gives 0.25 cycles, about 1.571. The third
    // value spreads the waves over 0 to 1; a single wave takes 0, avoiding a division by zero.
    b[i] = Vec4(float(w.speed * Pi / 1800), w.steepness, n == 1 ? 0 : float(i) / float(n - 1), 0);
    const double c = w.k / (2 * Pi) * (Water.waveOriginX * w.dir.x + Water.waveOriginZ * w.dir.y);
    // Whole cycles are dropped in double precision before narrowing to float. With the origin at
    // 0, speed 900 and t = 5401, h * speed is 450.25, so the phase is 0.75 of a cycle, about
    // 4.712.
    p[i] = Vec4(float(2 * Pi * Frac(Frac(c) - Frac(h * w.speed))), 0, 0, 0);
  }
  // Wave 0's share is 0 in any case, so its slot carries the main angle instead.
  b[0].z = waveAngle;
  s.Wave->set(a, WaterWavesMax);
  s.WaveB->set(b, WaterWavesMax);
  s.WaveP->set(p, WaterWavesMax);
}

}  // namespace OV
