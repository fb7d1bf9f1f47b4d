// Tabs (type 14): a row or column of Tab buttons with at most one selected,
// the selected tab's page shown, the tabs laid out in its rectangle with the
// skin look of their position, and callbacks on selection changes.
// TextMenuTabs draws the same, leaving the font luminance as it found it.
//
// Map: the layout choice | Tabs (tabs.cpp; tabs_file.cpp: the stored form,
// version 1 written, 0 to 1 read) | TextMenuTabs
#pragma once
#include <cstdint>

#include "engine/gui/tab.h"
#include "engine/memory/memx.h"

namespace OV {

enum TABS_LAYOUT : uint8_t { TABS_AUTO = 0, TABS_HORIZONTAL = 1, TABS_VERTICAL = 2 };

// The aspect a single tab looks best at.
inline constexpr float TabAspect = 2.8f;
// The automatic choice for n tabs in a w x h rectangle: the layout whose one
// tab is nearer TabAspect. A degenerate rectangle or count lays out horizontally.
uint8_t AutoTabsLayout(float w, float h, int n);

class Tabs : public GuiTabs {
 public:
  uint8_t mode = 0;  // 1: the selected tab cannot be clicked off
  uint8_t fitText = 0, immediate = 0;
  uint8_t layoutOverride = TABS_AUTO;
  uint8_t layoutInForce = TABS_AUTO;
  float spacing = 0;
  void* user = nullptr;
  void (*func)(void* user) = nullptr;
  void* preUser = nullptr;
  void (*preFunc)(void* user) = nullptr;  // at the start of every selection change
  GuiSkinRef skin;
  Memx<Tab> tabStore{32};  // owns the tabs; `tabs` lists them in order

  Tabs() { type = GO_TABS; }
  ~Tabs() override;

  int elms() const { return tabs.elms(); }
  Tab& tab(int i) const { return static_cast<Tab&>(*tabs[i]); }
  Tab& New(const Str& label = Str());  // a toggle tab at the end

  // whence 0 acts, 1 is quiet (no sound, no change callback), 2 skips the sound.
  Tabs& set(int index, int whence = 0);
  Tabs& layout();
  Tabs& setLooks();

  GuiObj& del() override;
  GuiObj& setDesc(const Str& text) override;
  GuiObj& descEx(const TextItems& items) override;
  GuiObj& setRect(const Rect& r) override;
  GuiObj& move(const Vec2& delta) override;
  GuiObj* test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) override;
  void nearest(const GuiContext& ctx, NavSearch& search) override;
  void update(const GuiContext& ctx) override;
  void draw(const GuiContext& ctx) override;
  bool save(File& f) const override;
  bool load(File& f) override;
  void clientRectChanged(const Rect* old_rect, const Rect* new_rect) override;
  void childRectChanged(const Rect* old_rect, const Rect* new_rect, GuiObj* child) override;

 protected:
  void resetTabs();
};

class TextMenuTabs : public Tabs {
 public:
  void draw(const GuiContext& ctx) override;
};

}  // namespace OV
