// Button: the GUI's push button (type 1) with a label, an optional image, a
// skin and a look; its mode decides how mouse, Enter and touch clicks turn
// into its state and its callback. Title-bar, scroll-bar and dialog buttons
// are buttons; Tab (tab.h) is one that carries a page of objects.
//
// Map: fields | calls | slots (button.cpp: state and update; button_draw.cpp;
// button_file.cpp: the stored form, version 8 written, 0 to 8 read)
#pragma once
#include <cstdint>

#include "engine/gui/gui_obj_kinds.h"
#include "engine/gui/gui_skin.h"
#include "engine/image/image_ptr.h"
#include "engine/math/color.h"

namespace OV {

enum BUTTON_MODE : uint8_t {
  BUTTON_DEFAULT = 0,     // acts on release over the button
  BUTTON_CONTINUOUS = 1,  // acts every frame while held
  BUTTON_TOGGLE = 2,
  BUTTON_IMMEDIATE = 3,   // acts on press
};

// How fast `lit` falls once the pointer leaves: fully lit to dark in 1/6 s.
inline constexpr float ButtonLitFallPerSecond = 6.0f;

class Button : public GuiFocusable {
 public:
  uint8_t mode = BUTTON_DEFAULT;
  uint8_t sound = 1;  // click sound when acting (looks 0, 1, 19, 20, 21 only)
  Color imageColor = White;
  float textAlign = 0, textSize = 1;
  Str text;
  TextItems items;
  ImagePtr image;
  GuiSkinRef skin;  // null: the manager's
  uint8_t pushed = 0, on = 0, vertical = 0, pixelAlign = 1, immediate = 0, look = 0;
  float lit = 0;
  void* user = nullptr;
  void (*func_)(void* user) = nullptr;

  Button();
  ~Button() override;

  Button& push() {
    pushed = 1;
    return *this;
  }
  Button& func(void (*f)(void* user), void* u = nullptr, bool at_once = false);
  // Toggle buttons only; whence 0 sounds and calls, 1 is quiet, 2 calls without sound.
  Button& set(bool state, int whence = 0);
  // The label's width at height (<= 0: the button's), with the look's padding when asked.
  float textWidth(float height = -1, bool padding = false) const;
  const GuiSkin* usedSkin() const;

  GuiObj& del() override;
  GuiObj& hide() override;
  GuiObj& show() override;
  GuiObj& enabled(bool on) override;
  GuiObj& setDisabled(bool on) override;
  void update(const GuiContext& ctx) override;
  void draw(const GuiContext& ctx) override;
  bool save(File& f) const override;
  bool load(File& f) override;

 protected:
  void act(bool click_sound);
  void resetButton();  // every field to its constructed value, references released
  void visibilityChanged();
};

// The click flags gathered from mouse, keyboard and touches (bit 0 held, 1 pressed, 2 released).
enum BUTTON_CLICK : uint8_t { CLICK_HELD = 1, CLICK_PRESSED = 2, CLICK_RELEASED = 4 };

}  // namespace OV
