// "GSTL" files: magic, var-uint version 0 to 9, a packed fixed record whose
// layout depends on the version, then the image references (compact UIDs,
// asset references, or one of three older name strings). Older versions are
// brought to the current fields on reading: versions 5 and 6 may turn the top
// image into the bar, 0 to 4 derive the fields they never stored, and 1 to 8
// once kept the backdrop tint where the centre colour now is.
//
// Map: the fixed record | references | each version's record | completions
//      | Panel::load
#include <cstring>
#include <utility>

#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/gui/panel.h"
#include "engine/image/image_gpu.h"

namespace OV {

namespace {

constexpr uint32_t PanelMagic = 0x4C545347;  // "GSTL"
constexpr uint32_t LastVersion = 9;
constexpr int RecordBytes[LastVersion + 1] = {28, 32, 54, 54, 78, 88, 88, 99, 100, 100};
constexpr int LongestRecord = 100;

// --- The fixed record: read in field order from the bytes already in memory ---

struct Record {
  const uint8_t* p;

  uint8_t u8() { return *p++; }
  void skip(int n) { p += n; }
  float f32() {
    float v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  }
  Vec2 vec2() {
    float x = f32();
    return {x, f32()};
  }
  // Stored r, g, b, a, or b, g, r, a when bgra.
  Color color(bool bgra = false) {
    Color c(p[0], p[1], p[2], p[3]);
    if (bgra) std::swap(c.r, c.b);
    p += 4;
    return c;
  }
};

// --- References ---

enum RefForm { REF_UID, REF_ASSET, REF_NAME_PREV, REF_NAME_32, REF_NAME_8 };

// The panel's reference fields, in the current file order.
enum Slot { CENTER, BAR, BORDER, TOP, BOTTOM, SIDE, TOP_CORNER, BOTTOM_CORNER, PANEL_IMAGE, SLOTS };

struct StoredRef {
  Slot slot;
  UID id;
  Str name;
};

// The references each version stores, in file order.
constexpr Slot CurrentRefs[] = {CENTER, BAR, BORDER, TOP, BOTTOM, SIDE, TOP_CORNER, BOTTOM_CORNER, PANEL_IMAGE};
constexpr Slot BarlessRefs[] = {CENTER, BORDER, TOP, BOTTOM, SIDE, TOP_CORNER, BOTTOM_CORNER, PANEL_IMAGE};
constexpr Slot SixNameRefs[] = {TOP, CENTER, BORDER, TOP_CORNER, BOTTOM, SIDE};
constexpr Slot FourNameRefs[] = {TOP, CENTER, BORDER, TOP_CORNER};

struct VersionRefs {
  RefForm form;
  const Slot* slots;
  int count;
};

template <size_t N>
constexpr VersionRefs Refs(RefForm form, const Slot (&slots)[N]) {
  return {form, slots, int(N)};
}

constexpr VersionRefs RefsOfVersion[LastVersion + 1] = {
    Refs(REF_NAME_8, FourNameRefs),   Refs(REF_NAME_8, FourNameRefs),   Refs(REF_NAME_32, FourNameRefs),
    Refs(REF_NAME_32, FourNameRefs),  Refs(REF_NAME_PREV, SixNameRefs), Refs(REF_ASSET, BarlessRefs),
    Refs(REF_UID, BarlessRefs),       Refs(REF_UID, CurrentRefs),       Refs(REF_UID, CurrentRefs),
    Refs(REF_UID, CurrentRefs),
};

void ReadRef(File& f, RefForm form, StoredRef& ref) {
  switch (form) {
    case REF_UID: ref.id = f.getUID(); break;
    case REF_ASSET: ref.name = f.getAsset(); break;
    case REF_NAME_PREV: f.getStrPrev(ref.name); break;
    case REF_NAME_32: f.getStr32(ref.name); break;
    case REF_NAME_8: ref.name = Str(f.getStr8Raw32()); break;
  }
}

// With a device, required from its cache: a reference that cannot be loaded
// is the cache's decision. Without one (a tool reading a skin, measuring) it
// is only asked for: one that cannot be loaded is said in the log and left
// none. An empty name or the zero UID leaves the field none.
template <typename Ptr>
void Resolve(Ptr& dest, const StoredRef& ref, const char16_t* path, const char* what) {
  if (ImageGpuCreated()) {
    if (ref.name.is()) dest.require(ref.name, path);
    else dest.require(ref.id, path);
    return;
  }
  const Str name = ref.name.is() ? ref.name : ref.id.valid() ? ref.id.asText() : Str();
  if (name.is() && !dest.get(name, path))
    LogLine(Str("Panel: can't load ") + what + " \"" + name + "\"" +
            (path && *path ? Str(" (additional path \"") + path + "\")" : Str()));
}

void ResolveRef(Panel& p, const StoredRef& ref, const char16_t* path) {
  ImagePtr* images[] = {&p.centerImage, &p.barImage,      &p.borderImage,      &p.topImage,
                        &p.bottomImage, &p.sideImage,     &p.topCornerImage,   &p.bottomCornerImage};
  if (ref.slot == PANEL_IMAGE) Resolve(p.panelImage, ref, path, "panel image");
  else Resolve(*images[ref.slot], ref, path, "image");
}

// --- Each version's record ---

// Versions 7 to 9; 7 lacks the decoration mode byte.
void ReadCurrent(Panel& p, Record r, bool has_mode) {
  p.centerStretch = r.u8();
  p.shadowShifted = r.u8();
  p.shadowOpacity = r.u8();
  p.decorationMode = has_mode ? r.u8() : 0;
  p.centerColor = r.color();
  p.barColor = r.color();
  p.borderColor = r.color();
  p.decorationColor = r.color();
  p.blurColor = r.color();
  p.shadowSize = r.f32();
  p.shadowOffset = r.f32();
  p.centerScale = r.f32();
  p.barSize = r.f32();
  p.borderSize = r.f32();
  p.sideMinScale = r.f32();
  p.topHeight = r.f32();
  p.bottomHeight = r.f32();
  p.sideWidth = r.f32();
  p.topCornerSize = r.f32();
  p.bottomCornerSize = r.f32();
  p.topOffset = r.f32();
  p.bottomOffset = r.f32();
  p.sideOffset = r.vec2();
  p.topCornerOffset = r.vec2();
  p.bottomCornerOffset = r.vec2();
}

// Versions 5 and 6, which stored offsets from the images' centres; true when
// the top image is meant as the bar.
bool ReadBarless(Panel& p, Record r) {
  p.centerStretch = r.u8();
  bool top_is_bar = r.u8() == 1;
  p.shadowShifted = r.u8();
  p.shadowOpacity = r.u8();
  p.centerColor = r.color();
  p.borderColor = r.color();
  p.decorationColor = r.color();
  p.blurColor = r.color();
  p.shadowSize = r.f32();
  p.shadowOffset = r.f32();
  p.borderSize = -r.f32();
  p.centerScale = r.f32();
  float t = p.topHeight = r.f32();
  float u = p.bottomHeight = r.f32();
  float w = p.sideWidth = r.f32();
  float c = p.topCornerSize = r.f32();
  float d = p.bottomCornerSize = r.f32();
  p.topOffset = r.f32() - t / 2;
  p.bottomOffset = r.f32() + u / 2;
  p.sideOffset.x = r.f32() - w / 2;
  p.sideOffset.y = r.f32();
  Vec2 top_corner = r.vec2(), bottom_corner = r.vec2();
  p.topCornerOffset.set(top_corner.x - c / 2, top_corner.y - c / 2);
  p.bottomCornerOffset.set(bottom_corner.x - d / 2, bottom_corner.y + d / 2);
  return top_is_bar;
}

// Version 4 (sides and bottom) and versions 2 and 3 (top edge only).
void ReadOld(Panel& p, Record r, int version) {
  bool bgra = version == 2;
  p.centerStretch = r.u8() != 0;
  p.shadowOpacity = r.u8();
  p.centerColor = r.color(bgra);
  p.borderColor = r.color(bgra);
  p.blurColor = r.color(bgra);
  p.shadowOffset = r.f32();  // a factor of the size until the completion
  p.shadowSize = r.f32();
  p.borderSize = -r.f32();
  p.centerScale = r.f32();
  float c = p.topCornerSize = r.f32();
  float t = p.topHeight = r.f32();
  if (version == 4) {
    float u = p.bottomHeight = r.f32();
    float w = p.sideWidth = r.f32();
    Vec2 corner = r.vec2();
    p.topCornerOffset.set(corner.x - c / 2, corner.y - c / 2);
    r.skip(4);
    p.topOffset = r.f32() - t / 2;
    r.skip(4);
    p.bottomOffset = r.f32() + u / 2;
    p.sideOffset.x = r.f32() - w / 2;
    p.sideOffset.y = r.f32();
    return;
  }
  Vec2 corner = r.vec2();
  p.topCornerOffset.set(corner.x - c / 2, corner.y - c / 2);
  r.skip(4);
  p.topOffset = r.f32() - t / 2;
}

// Versions 0 and 1: one value s stands for the whole border.
void ReadOldest(Panel& p, Record r, int version) {
  p.shadowOpacity = r.u8();
  p.centerStretch = r.u8() != 0;
  r.skip(2);
  p.centerColor = r.color(true);
  p.borderColor = r.color(true);
  p.blurColor = version == 1 ? r.color(true) : TRANSPARENT;
  p.centerScale = r.f32();
  float s = r.f32();
  p.shadowSize = r.f32();
  p.shadowOffset = r.f32();
  p.borderSize = -s;
  p.topHeight = s;
  p.topCornerSize = s;
  p.topOffset = -s / 2;
  p.topCornerOffset.set(-s / 2, -s / 2);
}

// --- Completions ---

void CompleteBarless(Panel& p, bool top_is_bar) {
  p.decorationMode = 0;
  p.barColor = TRANSPARENT;
  p.barSize = 0;
  p.sideMinScale = 1;
  if (!top_is_bar || !p.topImage) return;
  p.barColor = p.decorationColor;
  p.barSize = p.topHeight;
  p.barImage = std::move(p.topImage);
}

void CompleteOld(Panel& p, int version) {
  p.decorationColor = p.borderColor;
  p.shadowOffset *= p.shadowSize;
  p.bottomCornerSize = p.topCornerSize;
  p.bottomCornerImage = p.topCornerImage;
  p.bottomCornerOffset.set(p.topCornerOffset.x, -p.topCornerOffset.y);
  p.panelImage.clear();
  p.shadowShifted = (p.shadowOffset > 1.0f / 32768 || p.shadowOffset < -1.0f / 32768) ? 1 : 0;
  p.decorationMode = 0;
  p.barColor = TRANSPARENT;
  p.barSize = 0;
  p.barImage.clear();
  p.sideMinScale = 1;
  if (version >= 4) return;
  p.bottomImage.clear();
  p.sideImage.clear();
  p.bottomHeight = p.sideWidth = 0.1f;
  p.bottomOffset = 0;
  p.sideOffset.set(0, 0);
}

// Versions 1 to 8 kept the panel's fill in the blur colour.
void BlurUpgrade(Panel& p) {
  if (!p.blurColor.a) return;
  std::swap(p.centerColor, p.blurColor);
  p.blurColor.a = 0;
}

}  // namespace

// --- Panel::load ---

bool Panel::load(File& f, const Str& path) {
  reset();
  uint32_t magic = 0, version = 0;
  bool ok = f.get(magic) && magic == PanelMagic;
  if (ok) f.getVarUInt(version);
  ok = ok && f.ok && version <= LastVersion;
  uint8_t bytes[LongestRecord];
  if (ok) ok = f.get(bytes, RecordBytes[version]);
  if (!ok) {
    reset();
    return false;
  }
  // Every reference is read before any is resolved, so that a file cut short
  // or damaged asks no cache for a name made of what was left.
  const VersionRefs& refs = RefsOfVersion[version];
  StoredRef stored[SLOTS];
  for (int i = 0; i < refs.count; i++) {
    stored[i].slot = refs.slots[i];
    ReadRef(f, refs.form, stored[i]);
  }
  if (!f.ok) {
    reset();
    return false;
  }

  Record record{bytes};
  bool top_is_bar = false;
  if (version >= 7) ReadCurrent(*this, record, version != 7);
  else if (version >= 5) top_is_bar = ReadBarless(*this, record);
  else if (version >= 2) ReadOld(*this, record, int(version));
  else ReadOldest(*this, record, int(version));

  const char16_t* folder = path.is() ? path.text() : nullptr;
  for (int i = 0; i < refs.count; i++) ResolveRef(*this, stored[i], folder);

  if (version == 5 || version == 6) CompleteBarless(*this, top_is_bar);
  if (version <= 4) CompleteOld(*this, int(version));
  if (version >= 1 && version <= 8) BlurUpgrade(*this);
  return true;
}

}  // namespace OV
