// The stored form of tab strips: version 1 written, versions 0 and 1 read.
// The tab count is checked against the bytes left before any tab is made.
#include "engine/file/file.h"
#include "engine/gui/stored_str.h"
#include "engine/gui/tabs.h"
#include "engine/gui/uid_ref.h"

namespace OV {

namespace {

constexpr uint32_t TabsVersion = 1;
// The fewest bytes a stored tab takes: the common data of version 0 (version,
// two flags, the rectangle) and a version 5 button (version, 15 bytes of
// fields, an empty label, two empty asset references).
constexpr int64_t MinStoredTab = (1 + 2 + 16) + (1 + 15 + 1 + 2);

}  // namespace

bool Tabs::save(File& f) const {
  if (!GuiObj::save(f)) return false;
  f.put(uint8_t(TabsVersion));
  f.put(mode);
  f.put(fitText);
  f.put(int32_t(selected));
  f.put(spacing);
  f.put(layoutOverride);
  char16_t id[UID::TextLength + 1];
  f.putAsset(skin ? RefID(skin).toText(id) : u"");
  f.putVarUInt(uint32_t(elms()));
  for (int i = 0; i < elms(); ++i)
    if (!tab(i).save(f)) return false;
  return f.ok;
}

bool Tabs::load(File& f) {
  del();
  if (!GuiObj::load(f)) return false;
  uint32_t version = 0;
  f.getVarUInt(version);
  bool ok = f.ok && version <= TabsVersion;
  int32_t stored_selected = -1;
  int64_t count = 0;
  if (ok && version == 0) {
    Str ignored;
    ok = GetStr32Held(f, ignored);
  }
  if (ok) {
    f.get(mode);
    f.get(fitText);
    f.get(stored_selected);
    f.get(spacing);
    f.get(layoutOverride);
    if (version == 1) {
      const Str name = f.getAsset();
      if (f.ok) skin.get(name, nullptr);
      count = f.getVarUInt();
    } else {
      int32_t n = 0;
      f.get(n);
      count = n;
    }
    ok = f.ok && count >= 0 && count <= f.left() / MinStoredTab;
  }
  for (int64_t i = 0; ok && i < count; ++i) {
    Tab& t = tabStore.New();
    ok = t.load(f);
    if (ok && version == 0) t.enabled(true);
    if (ok) tabs.add(t, *this);
  }
  if (ok && f.ok) {
    selected = stored_selected;
    layoutInForce = layoutOverride ? layoutOverride : AutoTabsLayout(rect.w(), rect.h(), elms());
    type = GO_TABS;
    for (int i = 0; i < elms(); ++i) tab(i).pixelAlign = 0;
    setLooks();
    return true;
  }
  del();
  return false;
}

}  // namespace OV
