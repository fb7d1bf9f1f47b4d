// Tabs: selection, the layout and looks, and the per-frame update, drawing,
// hit test and navigation that show only the selected tab's page.
#include "engine/gui/tabs.h"

#include <cmath>
#include <cstring>

#include "engine/gui/gui_manager.h"
#include "engine/gui/nav_search.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader_param.h"

namespace OV {

// --- Layout ---

namespace {

// How many times x is off from TabAspect, in either direction: 1 is a perfect match, larger is
// worse.
float AspectDistance(float x) { return x > TabAspect ? x / TabAspect : TabAspect / x; }

// The looks of tabs laid out vertically: first, middle, last (horizontal: 3 less).
constexpr uint8_t LookFirst = 11, LookMiddle = 12, LookLast = 13;
// Looks 14 to 17 are left as they are by setLooks; any other look is overwritten at each layout.
bool KeepsLook(uint8_t look) { return look >= 14 && look <= 17; }

}  // namespace

// Compares the shape one tab would get side by side (d, width w / n) with the shape it would get
// stacked (e, height h / n) and picks the one nearer TabAspect. A tie goes to vertical, so a
// single tab, where d equals e, is vertical. No tabs or an empty, NaN or infinite size gives
// horizontal.
uint8_t AutoTabsLayout(float w, float h, int n) {
  if (n <= 0 || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return TABS_HORIZONTAL;
  const float d = w / (h * float(n)), e = w * float(n) / h;
  return AspectDistance(d) >= AspectDistance(e) ? TABS_VERTICAL : TABS_HORIZONTAL;
}

Tabs::~Tabs() { resetTabs(); }

void Tabs::resetTabs() {
  // The list lets go of the tabs before the store that holds them is emptied.
  tabs.clear();
  tabStore.del();
  selected = -1;
  mode = fitText = immediate = 0;
  layoutOverride = layoutInForce = TABS_AUTO;
  spacing = 0;
  user = preUser = nullptr;
  func = preFunc = nullptr;
  skin.clear();
}

// Runs no layout: the tab gets its place at the next layout(), which setRect calls only when the
// rectangle changes.
Tab& Tabs::New(const Str& label) {
  Tab& t = tabStore.New();
  t.mode = BUTTON_TOGGLE;
  t.text = label;
  t.visible = 1;
  tabs.add(t, *this);
  return t;
}

// First and last are counted among visible tabs only. A lone visible tab is both and takes the
// first look, since that is tested first.
Tabs& Tabs::setLooks() {
  int first = -1, last = -1;
  for (int i = 0; i < elms(); ++i)
    if (tab(i).visible) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return *this;
  const uint8_t shift = layoutInForce == TABS_HORIZONTAL ? 3 : 0;
  for (int i = 0; i < elms(); ++i) {
    Tab& t = tab(i);
    if (KeepsLook(t.look)) continue;
    const uint8_t look = i == first ? LookFirst : i == last ? LookLast : LookMiddle;
    t.look = uint8_t(look - shift);
  }
  return *this;
}

Tabs& Tabs::layout() {
  const int n = elms();
  if (!n) return *this;
  const float w = rect.w(), h = rect.h();
  layoutInForce = layoutOverride ? layoutOverride : AutoTabsLayout(w, h, n);
  setLooks();
  // Hidden tabs count in n too, so they keep their slot.
  const float gaps = spacing * float(n - 1);
  if (layoutInForce == TABS_VERTICAL) {
    // With h = 11, spacing 1 and 3 tabs, gaps is 2 and th is 3, so the tops lie 0, 4 and 8 below
    // the strip's top.
    const float th = (h - gaps) / float(n);
    float top = rect.max.y;
    for (int i = 0; i < n; ++i, top -= th + spacing) tab(i).setRect(Rect(rect.min.x, top - th, rect.max.x, top));
    return *this;
  }
  float widths_sum = 0;
  Memc<float> widths;
  for (int i = 0; i < n; ++i) {
    widths.New() = fitText ? tab(i).textWidth(h, false) : 0;
    widths_sum += widths[i];
  }
  // What the texts leave over is split evenly: w = 10, no spacing and texts 2 and 4 wide give a
  // share of 2, so tabs of 4 and 6. Texts too wide make it negative and narrow each tab equally.
  const float share = (w - gaps - widths_sum) / float(n);
  float left = rect.min.x;
  for (int i = 0; i < n; ++i) {
    const float tw = widths[i] + share;
    tab(i).setRect(Rect(left, rect.min.y, left + tw, rect.max.y));
    left += tw + spacing;
  }
  return *this;
}

// --- Selection ---

Tabs& Tabs::set(int index, int whence) {
  if (index < 0 || index >= elms()) index = -1;
  if (index == selected) return *this;
  // Runs while selected still holds the old index; choosing the current tab again never gets here.
  if (preFunc) preFunc(preUser);
  if (mode == 1 && selectedTab()) {
    Tab& was = tab(selected);  // not updated while selected: its highlight is stale
    was.lit = Gui.mouseHover == &was ? 1.0f : 0.0f;
  }
  // Asked before selected changes; the focus then moves to the new tab, or to the strip when none
  // is selected.
  const bool focus_inside = Gui.kbFocus && contains(Gui.kbFocus);
  selected = index;
  for (int i = elms() - 1; i >= 0; --i) tab(i).set(i == selected, 0);
  if (mode == 1 && selectedTab()) tab(selected).lit = 0;
  if (focus_inside) {
    if (GuiObj* t = selectedTab()) t->setKbFocus();
    else setKbFocus();
  }
  // whence 1 is silent and skips func, 2 skips only the click sound.
  if (whence != 1) {
    if (whence != 2) Gui.playClickSound();
    if (func) {
      if (immediate) func(user);
      else Gui.callbacks.add(func, user);
    }
  }
  // The rectangle is the same, but another page now shows, so a parent that measures its content
  // has to look again.
  if (parent) parent->childRectChanged(&rect, &rect, this);
  return *this;
}

// --- Slots ---

GuiObj& Tabs::del() {
  resetTabs();
  return GuiObj::del();
}

GuiObj& Tabs::setDesc(const Str& text) {
  GuiObj::setDesc(text);
  // test returns a tab or something on a page, never the strip itself, so the tabs need the
  // description as well.
  for (int i = 0; i < elms(); ++i) tab(i).setDesc(text);
  return *this;
}

GuiObj& Tabs::descEx(const TextItems& items) {
  GuiObj::descEx(items);
  for (int i = 0; i < elms(); ++i) tab(i).descEx(items);
  return *this;
}

GuiObj& Tabs::setRect(const Rect& r) {
  if (r == rect) return *this;
  GuiObj::setRect(r);
  return layout();
}

GuiObj& Tabs::move(const Vec2& d) {
  if (d.x == 0 && d.y == 0) return *this;
  GuiObj::move(d);
  for (int i = 0; i < elms(); ++i) tab(i).move(d);
  return *this;
}

void Tabs::clientRectChanged(const Rect* old_rect, const Rect* new_rect) {
  for (int i = 0; i < elms(); ++i) tab(i).clientRectChanged(old_rect, new_rect);
}

void Tabs::childRectChanged(const Rect* old_rect, const Rect* new_rect, GuiObj* child) {
  // Changes on unselected tabs stop here, as their pages don't show.
  if (child && child == selectedTab() && parent) parent->childRectChanged(old_rect, new_rect, this);
}

// --- Per frame ---

void Tabs::update(const GuiContext& ctx) {
  const GuiContext inside(ctx, *this);
  for (int i = 0; i < elms(); ++i) {
    Tab& t = tab(i);
    GuiContext tc = inside;
    // In mode 1 the selected tab is disabled, so a click can't switch it off.
    if (mode == 1 && i == selected) tc.enabled = 0;
    t.update(tc);
    const bool is_selected = i == selected;
    if (bool(t.on) == is_selected) continue;
    if (t.on) set(i);
    else if (mode == 0) set(-1);
  }
  // A second pass, so that pages see the final selection. Hidden pages are updated too, as
  // invisible.
  for (int i = 0; i < elms(); ++i) {
    GuiContext page = inside;
    page.visible = inside.visible && i == selected;
    tab(i).children.update(page);
  }
}

void Tabs::draw(const GuiContext& ctx) {
  if (!visible) return;
  const GuiContext inside(ctx, *this);
  GuiContext clipped = inside;
  clipped.clip = ScreenRect(ctx, rect);
  for (int i = 0; i < elms(); ++i) tab(i).draw(clipped);
  // Drawn with the unclipped context, since a page may lie outside the strip's rectangle.
  if (selectedTab()) tab(selected).children.draw(inside);
}

GuiObj* Tabs::test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) {
  if (!visible || !RectContainsInclusive(ctx.clip, pos)) return nullptr;
  const GuiContext inside(ctx, *this);
  // The page is drawn last, so it is tested first, and before the strip's rectangle can rule the
  // position out.
  if (selectedTab())
    if (GuiObj* h = tab(selected).children.test(inside, pos, hit)) return h;
  if (!RectContainsInclusive(ScreenRect(ctx, rect), pos)) return nullptr;
  for (int i = elms() - 1; i >= 0; --i)
    if (GuiObj* h = tab(i).test(inside, pos, hit)) return h;
  return nullptr;
}

void Tabs::nearest(const GuiContext& ctx, NavSearch& search) {
  if (!visible) return;
  const GuiContext inside(ctx, *this);
  if (search.ahead(ScreenRect(ctx, rect)))
    for (int i = 0; i < elms(); ++i) tab(i).nearest(inside, search);
  if (selectedTab()) tab(selected).children.nearest(inside, search);
}

// --- TextMenuTabs ---

// The font luminance is a shader parameter the text menu's drawing may change;
// it is put back afterwards. Without "FontLum" the tabs simply draw.
void TextMenuTabs::draw(const GuiContext& ctx) {
  ShaderParam* lum = FindShaderParam("FontLum");
  // Three floats are copied out below, so a smaller parameter is treated like a missing one.
  if (!lum || !lum->data || lum->gpu_size < int32_t(3 * sizeof(float))) {
    Tabs::draw(ctx);
    return;
  }
  ShaderParam* const previous = MainShader.FontLum;
  float kept[3];
  std::memcpy(kept, lum->data, sizeof(kept));
  MainShader.FontLum = lum;
  Tabs::draw(ctx);
  lum->set(Vec(kept[0], kept[1], kept[2]));
  MainShader.FontLum = previous;
}

}  // namespace OV
