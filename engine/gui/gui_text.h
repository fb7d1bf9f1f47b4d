// Text (type 15): a static label drawing a text and text items in its
// rectangle with a text style, optionally wrapped at its width. TextNoTest is
// the same label made transparent to the pointer and to navigation.
//
// Map: Text (gui_text.cpp: drawing; gui_text_file.cpp: the stored form,
// version 7 written, 0 to 7 read) | TextNoTest
#pragma once
#include <cstdint>

#include "engine/gui/gui_obj.h"
#include "engine/gui/gui_skin.h"
#include "engine/gui/text_style.h"

namespace OV {

class Text : public GuiObj {
 public:
  uint8_t wrap = 0;
  TextStyleRef style;  // null: the skin's style for text objects
  GuiSkinRef skin;     // null: the manager's
  Str text;
  TextItems items;

  Text() { type = GO_TEXT; }
  ~Text() override;

  // The style drawn with: its own, the skin's text style, the manager's skin's; may be null.
  const TextStyle* usedStyle() const;

  GuiObj& del() override;
  void draw(const GuiContext& ctx) override;
  bool save(File& f) const override;
  bool load(File& f) override;

 private:
  void resetText();
};

class TextNoTest : public Text {
 public:
  GuiObj* test(const GuiContext&, const Vec2&, GuiObj*&) override { return nullptr; }
  void nearest(const GuiContext&, NavSearch&) override {}
};

}  // namespace OV
