// The GUI manager: creation with the display (archives, default skin, images,
// the first desktop), deletion, screen changes, hit tests, the drag image, the
// click sound, the default drawing functions and the per-frame pass.
//
// Map: module state | message boxes | default drawing | life cycle | queries |
//      per frame | helpers
#include "engine/gui/gui_manager.h"

#include "engine/file/cache.h"
#include "engine/file/log.h"
#include "engine/file/pak_set.h"
#include "engine/gui/panel.h"
#include "engine/gui/panel_image.h"
#include "engine/gui/tabs.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/input/touch.h"
#include "engine/misc/init_step_log.h"
#include "engine/render/display.h"
#include "engine/render/image_draw.h"
#include "engine/sound/sound.h"

namespace OV {

// --- Module state: the message boxes are made before the manager, the manager last ---
Memx<MsgBox> MsgBoxes(32);
Memc<QueuedMsgBox> QueuedMsgBoxes;
RecursiveLock QueuedMsgBoxLock;
GuiClass Gui;

// --- Message boxes ---

// Hidden once, removed once: a second removal queued for the same address
// could free a box made there in the meantime.
GuiObj& MsgBox::hide() {
  if (!visible) return *this;
  Window::hide();
  Gui.callbacks.add(MsgBox::Del, this);  // freed at the end of the frame
  return *this;
}

void MsgBox::Del(void* box) {
  RecursiveLockGuard guard(Gui.lock);
  MsgBoxes.removeData(static_cast<MsgBox*>(box));  // nothing when no longer there
}

// --- Default drawing ---

namespace {

void DefaultDrawFocus(const GuiObj&, const Rect& rect, const GuiSkin* skin) {
  if (skin && skin->focusColor.a) rect.draw(skin->focusColor, false);
}

void DefaultDrawDescription(const Vec2& pos, const char16_t* text, const TextItem* items, int count, bool below) {
  const GuiSkin* skin = Gui.skin();
  if (!skin || !skin->description.textStyle) return;
  const SkinTextBox& d = skin->description;
  DrawDescription(d.panel(), d.color, *d.textStyle, pos, text, items, count, below, d.padding);
}

// Only a single-line text while the keyboard composes, and only with the skin's
// input-method style. This platform's keyboard never composes
// (Keyboard::composition) and has no candidates, so there is nothing to draw;
// InputMethodText holds how the lines would read.
void DefaultDrawInputMethod(const GuiObj& obj) {
  const GuiSkin* skin = Gui.skin();
  if (obj.type != GO_TEXTLINE || !skin || !skin->inputMethod.textStyle) return;
  if (!Keyboard.composition(nullptr)) return;
}

bool KeyboardImeRect(Rect& rect) { return Keyboard.composition(&rect); }

}  // namespace

GuiClass::GuiClass()
    : drawFocus(DefaultDrawFocus), drawDescription(DefaultDrawDescription), drawInputMethod(DefaultDrawInputMethod) {}

GuiClass::~GuiClass() {
  deleteTextMenu();
  MsgBoxes.del();
  desktops.del();
  callbacks.del();
  skin.clear();
  CurrentGuiSkin = nullptr;
  for (ImagePtr* image : {&shadow, &drag, &resizeX, &resizeY, &resizeRU, &resizeRD, &resizeRU2, &resizeRD2})
    image->clear();
  GuiShadowImage = nullptr;
}

// --- Life cycle ---

void GuiClass::create() {
  LogInitStep("GUI.create");
  PakSet::addEmoji(u"Emoji/BC7.pak");  // both archives are optional
  Paks.add(u"Flag/BC1.pak", nullptr, false, 0);
  Paks.rebuild();

  if (D.created()) loadDefaultSkin();

  struct Slot {
    ImagePtr* image;
    const char16_t* name;
  };
  const Slot slots[] = {{&shadow, u"Gui/shadow.img"},       {&drag, u"Gui/drag.img"},
                        {&resizeX, u"Gui/resize_x.img"},    {&resizeY, u"Gui/resize_y.img"},
                        {&resizeRU, u"Gui/resize_ru.img"},  {&resizeRD, u"Gui/resize_rd.img"},
                        {&resizeRU2, u"Gui/resize_ru.img"}, {&resizeRD2, u"Gui/resize_rd.img"}};
  for (const Slot& s : slots) s.image->get(Str(s.name));
  GuiShadowImage = shadow();

  desktops.New().activate();
  if (!ownTextMenu_) ownTextMenu_ = std::make_unique<TextMenuTabs>();
  textMenu = ownTextMenu_.get();
}

bool GuiClass::loadDefaultSkin() {
  // Not the fatal require: without its skin the GUI draws with the defaults.
  const bool loaded = skin.get(defaultSkin.asText());
  if (!loaded) LogLine(Str("GUI.create: default skin ") + defaultSkin.asText() + " not loaded");
  CurrentGuiSkin = skin();
  return loaded;
}

void GuiClass::del() {
  deleteTextMenu();
  {
    RecursiveLockGuard guard(lock);
    MsgBoxes.clear();
  }
  desktops.clear();
  callbacks.del();
  ranCalls_ = false;
  kbFocus = mouseHover = mousePressed = menu = kbWindow = nullptr;
  desktop = nullptr;
  // The references go before their caches are emptied, so none is left dangling.
  skin.clear();
  CurrentGuiSkin = nullptr;
  for (ImagePtr* image : {&shadow, &drag, &resizeX, &resizeY, &resizeRU, &resizeRD, &resizeRU2, &resizeRD2})
    image->clear();
  GuiShadowImage = nullptr;
  GuiSkinCache().del();
  PanelCache().del();
  PanelImageCache().del();
}

void GuiClass::screenChanged(float oldRight, float /*oldTop*/) {
  for (int i = 0; i < desktops.elms(); ++i) desktops[i].setRect(D.screenRect);
  if (!menu) return;
  GuiObj* owner = menu->type == GO_MENU ? static_cast<GuiPopup*>(menu)->owner : nullptr;
  if (!owner) owner = menu->parent;
  if (owner && owner->type == GO_MENU_BAR && owner->parent && owner->parent->type == GO_DESKTOP)
    menu->move(Vec2(oldRight - D.screenRect.max.x, 0));
}

// --- Queries ---

GuiObj* GuiClass::objAtPos(const Vec2& pos) const { return desktop ? desktop->objAtPos(pos) : nullptr; }

GuiObj* GuiClass::inputMethodOffset(Vec2& offset) const {
  Rect ime;
  if (!(imeWindowRect ? imeWindowRect(ime) : KeyboardImeRect(ime))) return nullptr;
  if (!kbFocus || kbFocus->type != GO_TEXTLINE) return nullptr;
  const Vec2 lt = kbFocus->screenPos();
  const Vec2 size = kbFocus->rect.size();
  const Rect o(lt.x, lt.y - size.y, lt.x + size.x, lt.y);
  const Rect& screen = D.screenRect;
  const bool overlaps = o.min.x < ime.max.x && ime.min.x < o.max.x && o.min.y < ime.max.y && ime.min.y < o.max.y;
  if (!overlaps && o.min.y >= screen.min.y) return nullptr;
  // Centred on the input-method window with its top at the window's top plus its
  // height; when that passes the screen's top, centred with its top at the bottom.
  Vec2 top_left(ime.center().x - size.x / 2, ime.max.y + size.y);
  if (top_left.y > screen.max.y) top_left = Vec2(-size.x / 2, screen.min.y + size.y);
  offset = top_left - lt;
  return kbFocus;
}

bool GuiClass::dragRect(Rect& r) const {
  const Image* image = drag();
  if (!dragActive || !image || image->h() <= 0) return false;
  const Touch* touch = Touches.find(int32_t(dragTouch));
  const Vec2 pos = touch ? touch->position : Mouse.position;
  const float h = 0.05f, w = h * float(image->w()) / float(image->h());
  r = Rect(pos.x - w / 2, pos.y, pos.x + w / 2, pos.y + h);
  return true;
}

// --- Per frame ---

void GuiClass::update() {
  const bool inside = Mouse.inside;
  mouseHover = inside ? objAtPos(Mouse.position) : nullptr;
  if (Mouse.pushed(0)) mousePressed = mouseHover;
  if (desktop) desktop->children.update(desktop->context());
  callbacks.update();
  ranCalls_ = true;
}

void GuiClass::frameEnd() {
  if (!ranCalls_) callbacks.update();
  ranCalls_ = false;
}

void GuiClass::draw() {
  if (desktop && desktop->visible) desktop->children.draw(desktop->context());
  if (mouseHover && mouseHover->desc.is() && drawDescription)
    drawDescription(Mouse.position, mouseHover->desc.text(), mouseHover->descItems.data(), mouseHover->descItems.elms(),
                    true);
}

void GuiClass::drawDrag() {
  Rect r;
  if (dragRect(r)) drag()->draw(r);
}

void GuiClass::playClickSound() const {
  if (clickSound.valid()) SoundPlay(clickSound, 4, 1, 1, 0);
}

void GuiClass::hideTextMenu() {
  if (!textMenu) return;
  textMenu->hide();
  if (desktop) desktop->children.remove(textMenu);
}

// Out of the tree before it goes; a menu a caller set in its place is not ours to free.
void GuiClass::deleteTextMenu() {
  if (!ownTextMenu_) return;
  if (textMenu == ownTextMenu_.get()) textMenu = nullptr;
  ownTextMenu_->del();
  ownTextMenu_.reset();
}

// --- Helpers ---

Str InputMethodText(const Str& composition, const Str* candidates, int count) {
  Str text = composition;
  if (count <= 0) return text;
  if (text.is()) text += u'\n';
  for (int i = 0; i < count; ++i) {
    if (i) text += u'\n';
    text += char16_t(u'0' + (i + 1) % 10);
    text += candidates[i];
  }
  return text;
}

}  // namespace OV
