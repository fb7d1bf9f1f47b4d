// "PIMG" files: magic, var-uint version (0 or 1), the packed settings (100
// bytes in version 0, which derives its padding, 116 in version 1), then the
// image in the engine's image container (without a device, one stored for
// the GPU is read soft: the panel's data still loads). Also the border factor, the
// extension and the padding at a rectangle, and the "Panel Image" cache.
#include "engine/gui/panel_image.h"

#include <cstring>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/image/image_file.h"

namespace OV {

namespace {

constexpr uint32_t PanelImageMagic = 0x474D4950;  // "PIMG"
constexpr int SettingsBytesV0 = 100;

bool LoadImage(Image& image, File& f) {
  const int64_t at = f.pos();
  uint32_t magic = 0;
  if (f.get(magic) && magic == ImageFileMagic) return LoadIMGData(image, f);
  return f.pos(at) && image.load(f);
}

}  // namespace

PanelImage& PanelImage::del() {
  image.del();
  settings = Settings{};
  return *this;
}

// --- File ---

bool PanelImage::load(File& f) {
  del();
  uint32_t magic = 0, version = 0;
  bool ok = f.get(magic) && magic == PanelImageMagic;
  if (ok) f.getVarUInt(version);
  ok = ok && f.ok && version <= 1;
  if (ok) ok = f.get(&settings, version == 0 ? SettingsBytesV0 : int(sizeof(Settings)));
  if (ok && version == 0) {
    settings.padding[0] = settings.middleLeftWidth;
    settings.padding[1] = settings.bottomHeight;
    settings.padding[2] = settings.middleRightWidth;
    settings.padding[3] = settings.topHeight;
  }
  ok = ok && LoadImage(image, f) && f.ok;
  if (!ok) del();
  return ok;
}

bool PanelImage::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    del();
    return false;
  }
  return load(f);
}

// --- Measuring ---

bool PanelImage::scale(const Rect& rect, float& factor) const {
  float w = rect.max.x - rect.min.x, h = rect.max.y - rect.min.y;
  const Settings& s = settings;
  // A minimum of 0 or less never shrinks anything (and is never divided by).
  if (s.minimumWidth > 0 && s.minimumWidth > w) {
    float f = w / s.minimumWidth;
    if (s.minimumHeight > 0 && s.minimumHeight * f > h) f = h / s.minimumHeight;
    factor = f;
    return true;
  }
  if (s.minimumHeight > 0 && h < s.minimumHeight) {
    factor = h / s.minimumHeight;
    return true;
  }
  return false;
}

bool PanelImage::scaleForHeight(float& factor, float height) const {
  if (!(settings.minimumHeight > 0 && height < settings.minimumHeight)) return false;
  factor = height / settings.minimumHeight;
  return true;
}

Vec2 PanelImage::extension(const Rect& rect) const {
  float f = 1;
  scale(rect, f);
  const Settings& s = settings;
  float ex = s.extensionX * (s.extendXRelative ? rect.max.x - rect.min.x : f);
  float ey = s.extensionY * (s.extendYRelative ? rect.max.y - rect.min.y : f);
  return {ex, ey};
}

bool PanelImage::extendedRect(const Rect& rect, Rect& out) const {
  out = rect;
  if (!settings.extend) return false;
  Vec2 e = extension(rect);
  out.min.x -= e.x, out.max.x += e.x;
  out.min.y -= e.y, out.max.y += e.y;
  return true;
}

void PanelImage::innerPadding(const Rect& rect, Rect& out) const {
  float f = 1;
  scale(rect, f);
  const float* p = settings.padding;
  out = Rect(p[0] * f, p[1] * f, p[2] * f, p[3] * f);
}

// --- The "Panel Image" cache ---

template <>
bool ClassFunc<PanelImage>::LoadName(void* data, const Str& name) {
  return static_cast<PanelImage*>(data)->load(name);
}

Cache<PanelImage>& PanelImageCache() {
  static Cache<PanelImage> cache("Panel Image", 64);
  return cache;
}

}  // namespace OV
