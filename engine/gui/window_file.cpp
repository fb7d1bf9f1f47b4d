// The stored form of windows: version 6 written, versions 0 to 6 read, each
// followed by the minimise, maximise and close buttons' own stored forms.
#include "engine/file/file.h"
#include "engine/gui/stored_str.h"
#include "engine/gui/uid_ref.h"
#include "engine/gui/window.h"

namespace OV {

namespace {

// A stored number above this makes load fail. A new layout needs a higher number and its own
// branch in LoadVersion, or older files would be misread.
constexpr uint32_t WindowVersion = 6;

void GetRect(File& f, Rect& r) {
  float v[4] = {0, 0, 0, 0};
  f.get(v, int(sizeof(v)));
  r = Rect(v[0], v[1], v[2], v[3]);
}

// The 32 bytes versions 4 to 6 share.
void GetFields(File& f, Window& w) {
  f.get(w.windowFlags);
  f.get(w.resizeEdges);
  int32_t order = 0;
  f.get(order);
  w.order = uint32_t(order);
  GetRect(f, w.client);
  f.get(w.bar);
  f.get(w.fade);
  f.get(w.fadeProgress);
  f.get(w.alpha);
}

bool LoadOld(File& f, Window& w, uint32_t version) {  // versions 0 to 2
  f.get(w.windowFlags);
  int32_t order = 0;
  f.get(order);
  w.order = uint32_t(order);
  GetRect(f, w.client);
  // The old form stores the opposite sense: a stored 0 gives bar = 1, any other value gives 0.
  uint8_t no_bar = 0;
  f.get(no_bar);
  w.bar = !no_bar;
  f.get(w.fade);
  SkipBytes(f, 4);
  f.get(w.fadeProgress);
  SkipBytes(f, 4);
  // No alpha is taken from these versions, so 1 leaves effectiveAlpha equal to fadeProgress.
  w.alpha = 1;
  if (!f.ok) return false;
  switch (version) {
    case 0:
      w.title = Str(f.getStr8Raw32());
      // The second string is read only to move past it, as the buttons' data follows.
      f.getStr8Raw32();
      return f.ok;
    case 1:
      w.title = f.getStr16Raw32();
      f.getStr16Raw32();
      return f.ok;
    default: {
      Str dropped;
      return GetStr32Held(f, w.title) && GetStr32Held(f, dropped);
    }
  }
}

bool LoadVersion(File& f, Window& w, uint32_t version) {
  const char16_t* path = nullptr;
  if (version <= 2) return LoadOld(f, w, version);
  if (version == 3) {
    f.get(w.windowFlags);
    f.get(w.resizeEdges);
    int32_t order = 0;
    f.get(order);
    w.order = uint32_t(order);
    GetRect(f, w.client);
    f.get(w.bar);
    f.get(w.fade);
    f.get(w.fadeProgress);
    f.getStrPrev(w.title);
    w.alpha = 1;
    const Str name = f.getAsset();
    if (f.ok) w.skin.get(name, path);  // a skin that cannot be had leaves the manager's
    return f.ok;
  }
  GetFields(f, w);
  if (version == 4) f.getStrPrev(w.title);
  else f.getStr(w.title);
  const UID id = f.getUID();
  // The result is ignored, so an unresolved skin does not fail the load.
  if (f.ok) GetByUID(w.skin, id, path);
  return f.ok;
}

}  // namespace

bool Window::save(File& f) const {
  if (!GuiObj::save(f)) return false;
  // From here the order and widths must match what GetFields and the end of LoadVersion read.
  f.put(uint8_t(WindowVersion));
  f.put(windowFlags);
  f.put(resizeEdges);
  f.put(int32_t(order));
  const float c[4] = {client.min.x, client.min.y, client.max.x, client.max.y};
  f.put(c, int(sizeof(c)));
  f.put(bar);
  f.put(fade);
  f.put(fadeProgress);
  f.put(alpha);
  f.putStr(title);
  f.putUID(RefID(skin));
  for (const Button& b : buttons)
    if (!b.save(f)) return false;
  return f.ok;
}

bool Window::load(File& f) {
  // Clears earlier state first, since older versions leave some fields, such as resizeEdges,
  // unread.
  del();
  if (GuiObj::load(f)) {
    uint32_t version = 0;
    f.getVarUInt(version);
    bool ok = f.ok && version <= WindowVersion && LoadVersion(f, *this, version);
    // The first failure stops all further reads, because later buttons would start at the wrong
    // place.
    for (Button& b : buttons) ok = ok && b.load(f);
    if (ok && f.ok) {
      type = GO_WINDOW;
      level = 1;
      // effectiveAlpha is not stored but derived: fadeProgress 0.5 and alpha 0.8 give 0.4.
      updateAlpha();
      setup();
      // Versions 5 and 6 share one layout and differ only here: version 6 skips this placing of
      // the buttons.
      if (version <= 5) layoutBarButtons();
      return true;
    }
  }
  // Drops whatever was half read before reporting failure.
  del();
  return false;
}

}  // namespace OV
