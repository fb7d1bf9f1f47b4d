// GuiClass: the one GUI manager, Gui. It owns the desktops that root the GUI
// trees, the default skin, the images windows and drags draw, the pointers to
// the focused, hovered, pressed and menu objects and the active desktop, the
// deferred calls GUI objects queue, the window fade settings and the message
// boxes. The display creates and deletes it and tells it of screen changes.
// A program that shows a GUI runs Gui.update() from its update and Gui.draw()
// from its draw; the deferred calls run once a frame either way.
//
// Map: message boxes | GuiClass (fields, life cycle, queries, drawing) | helpers
#pragma once
#include <cstdint>
#include <memory>

#include "engine/base/str.h"
#include "engine/file/cache_ref.h"
#include "engine/gui/desktop.h"
#include "engine/gui/gui_skin.h"
#include "engine/gui/text_style.h"
#include "engine/gui/window.h"
#include "engine/image/image_ptr.h"
#include "engine/memory/memc.h"
#include "engine/memory/memx.h"
#include "engine/misc/callbacks.h"
#include "engine/misc/lock.h"
#include "engine/misc/uid.h"

namespace OV {

// --- Message boxes ---
// A message box hides through the deferred calls: its hide queues MsgBox::Del,
// which frees it from the container at the end of the frame.
class MsgBox : public Dialog {
 public:
  MsgBox() { alpha = 1; }  // drawn opaque (a window's own alpha starts at 0)
  GuiObj& hide() override;
  static void Del(void* box);  // removes it from the container under the manager's lock
};
extern Memx<MsgBox> MsgBoxes;

struct QueuedMsgBox {
  Str title, text;
  TextItems items;
  CacheRef<TextStyle, TextStyleCache> style;
};
extern Memc<QueuedMsgBox> QueuedMsgBoxes;
extern RecursiveLock QueuedMsgBoxLock;

class TextMenuTabs;

class GuiClass {
 public:
  uint8_t windowFade = 1, windowCloseFades = 0;
  float windowFadeInSpeed = 9.0f, windowFadeOutSpeed = 6.0f, windowFadeScale = 0.85f;
  float windowResizeBorder = 0.022f;
  UID clickSound;
  ImagePtr shadow, drag, resizeX, resizeY, resizeRU, resizeRD, resizeRU2, resizeRD2;
  GuiSkinRef skin;
  UID defaultSkin{0xD98CAF40u, 0x4006DEBFu, 0x229D3F84u, 0x2FAB95E9u};
  void (*drawFocus)(const GuiObj& obj, const Rect& rect, const GuiSkin* skin);
  void (*drawDescription)(const Vec2& pos, const char16_t* text, const TextItem* items, int count, bool belowCursor);
  void (*drawInputMethod)(const GuiObj& obj);
  uint8_t dragActive = 0;
  uint8_t barButtonsRight = 0;
  uint8_t windowNoHitFade = 2;  // a window in this fade state is not hit (fading out)
  GuiObj *kbFocus = nullptr, *mouseHover = nullptr, *mousePressed = nullptr, *menu = nullptr, *kbWindow = nullptr;
  Desktop* desktop = nullptr;
  uint32_t dragTouch = 0;
  Callbacks callbacks;
  RecursiveLock lock;  // guards the message boxes
  Memx<Desktop> desktops{4};
  // The shared text menu, hidden and detached whenever the focus moves: the
  // manager's own from create to del (null outside them).
  GuiObj* textMenu = nullptr;
  // The keyboard's input-method window; unset: Keyboard::composition.
  bool (*imeWindowRect)(Rect& rect) = nullptr;
  // Whether the application has been deleted (the frame binds it); unset: never.
  bool (*appDeleted)() = nullptr;

  GuiClass();
  ~GuiClass();

  // --- Life cycle ---
  void create();
  void del();
  void screenChanged(float oldRight, float oldTop);
  // The default skin by the non-fatal get: a missing or broken one is logged
  // and leaves skin null.
  bool loadDefaultSkin();

  // --- Queries ---
  GuiObj* objAtPos(const Vec2& pos) const;
  GuiObj* inputMethodOffset(Vec2& offset) const;
  int keyboardFocusType() const { return kbFocus ? kbFocus->type : -1; }
  bool dragRect(Rect& rect) const;  // where drawDrag draws; false when it draws nothing

  // --- Per frame ---
  void update();  // hover, press, the active desktop's children, then the deferred calls
  void draw();    // the active desktop's children and the hovered object's description
  void frameEnd();  // the deferred calls, when update did not run them this frame
  void drawDrag();
  void playClickSound() const;
  void hideTextMenu();

 private:
  void deleteTextMenu();
  bool ranCalls_ = false;  // update ran the deferred calls this frame
  std::unique_ptr<TextMenuTabs> ownTextMenu_;
};
extern GuiClass Gui;

// The input-method text: the composition, then one numbered line per candidate
// ((index + 1) modulo 10, so the tenth is 0).
Str InputMethodText(const Str& composition, const Str* candidates, int count);

}  // namespace OV
