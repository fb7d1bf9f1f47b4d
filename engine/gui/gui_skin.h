// GuiSkin: the look of the engine GUI: a default font and text style, global
// colours and one record per kind of control, naming the panels, panel
// images, images and text styles it is drawn with. Read from "GSKN" files
// (versions 0 to 2, every record with its own version) and shared through the
// "Gui Skin" cache. Looks A to I are kept as read; only the fields the
// controls use have names of their own.
//
// Map: references | records | GuiSkin | the look tables | the cache
#pragma once
#include <cstdint>

#include "engine/file/cache_ref.h"
#include "engine/gui/font.h"
#include "engine/gui/panel.h"
#include "engine/gui/panel_image.h"
#include "engine/gui/text_style.h"
#include "engine/image/image_ptr.h"
#include "engine/math/color.h"
#include "engine/math/vec2.h"

namespace OV {

class File;

using PanelRef = CacheRef<Panel, PanelCache>;
using PanelImageRef = CacheRef<PanelImage, PanelImageCache>;
using ImageRef = ImagePtr;
using TextStyleRef = CacheRef<TextStyle, TextStyleCache>;

inline constexpr Color White(255, 255, 255, 255);

// --- Records ---

struct SkinButton {
  Color normalColor = White, onColor{192, 192, 192, 255};
  Color disabledColor{255, 255, 255, 127}, disabledOnColor{192, 192, 192, 127};
  float textSize = 0.85f, textPadding = 0.15f;
  PanelImageRef normal, on, disabled, disabledOn;
  TextStyleRef textStyle;
};

struct SkinImageButton : SkinButton {
  Color imageColor = White;
  ImageRef image;
};

struct SkinTextBox {
  Color color = White;
  float padding = 0.01f;
  PanelRef panel;
  TextStyleRef textStyle;
};

struct SkinScrollBar {
  Color color = White;
  PanelImageRef background;
  SkinImageButton firstEnd, middle, lastEnd;
};

struct SkinWindow {
  Color normalColor = White, activeColor = White;
  float titleTextSize = 0.87f, titleTextPadding = 0.15f;
  Vec2 buttonOffset{0, 0};
  PanelRef panelWithBar, activePanelWithBar, panel, activePanel;
  TextStyleRef titleTextStyle, activeTitleTextStyle;
  SkinImageButton button[3];  // looks 19, 20, 21
};

struct SkinLookA {
  Color color[2] = {White, {255, 255, 255, 127}};
  PanelImageRef image[3];
};
struct SkinLookB {
  Color color[3] = {{0, 108, 255, 56}, {0, 108, 255, 29}, {0, 108, 255, 56}};
  PanelImageRef image[3];
  TextStyleRef textStyle;
  SkinButton button;  // look 2
  ImageRef picture;
};
struct SkinLookC {
  Color color[3] = {White, White, White};
  float value[2] = {0.01f, 0.043f};
  PanelRef panel;
  ImageRef image[2];
};
struct SkinLookD {
  Color color[2] = {White, {0, 108, 255, 64}};
  float value[3] = {0.055f, 0.9f, 0.8f};  // value[0]: a window button's fallback height
  PanelImageRef image[2];
  TextStyleRef textStyle;
};
struct SkinLookE {
  uint8_t flag = 0;
  Color color[2] = {White, White};
  float value = 0.8f;
  PanelImageRef image[2];
  TextStyleRef textStyle;
};
struct SkinLookF {
  Color color = White;
  PanelRef panel;
  SkinImageButton button;  // look 4
};
struct SkinLookG {
  uint8_t flag = 0;
  Color color[3] = {White, White, White};
  uint32_t value = 0;
  PanelImageRef image[3];
};
struct SkinLookH {
  Color color[5] = {White, White, {255, 255, 255, 127}, {255, 255, 255, 127}, {0, 0, 0, 112}};
  float value = 0.8f;
  PanelImageRef image[2];
  TextStyleRef textStyle;
  ImageRef picture;
  SkinImageButton button;  // look 18
};
struct SkinLookI {
  Color color = White;
  PanelRef panel;
};

// --- The skin ---

class GuiSkin {
 public:
  Color globalColor1{128, 128, 128, 255}, globalColor2{0, 0, 0, 112};
  Color highlightColor{20, 20, 20, 0};  // added to a lit button's panel image
  Color focusColor{86, 157, 229, 255};  // outline of the focused object
  FontRef font;             // of every style without a font
  TextStyleRef textStyle;   // the default style (TextStyle::reset 0)
  SkinButton button;
  SkinLookA lookA;
  SkinLookC lookC;
  SkinImageButton imageButton;  // look 1
  SkinTextBox description, inputMethod;
  SkinLookB lookB;
  SkinLookD lookD;
  SkinLookE lookE;
  SkinImageButton imageButton3;  // look 3
  SkinLookF lookF;
  SkinScrollBar scrollBar;  // looks 5, 6, 7
  SkinLookG lookG;
  SkinButton tabs[10];      // looks 8 to 17
  TextStyleRef text;        // the style of text objects (TextStyle::reset 1)
  SkinLookH lookH;
  SkinLookI lookI;
  SkinWindow window;

  GuiSkin() = default;
  GuiSkin(const GuiSkin&) = delete;
  GuiSkin& operator=(const GuiSkin&) = delete;

  GuiSkin& reset();  // every default, every reference released
  // Opens name (archives first, then the disk); references resolve next to it.
  bool load(const Str& name);
  // The "GSKN" reader; any failure resets the whole skin and gives false.
  bool load(File& f, const char16_t* path);

  // The look a button's look byte draws with, and the record its caption's
  // style, size and padding come from; drawsImage: the look's image is drawn.
  const SkinButton& look(uint8_t look, bool* drawsImage = nullptr) const;
  const SkinButton& captionSettings(uint8_t look) const;
};

// The GUI's default skin (the GUI manager's); null until one is loaded.
extern GuiSkin* CurrentGuiSkin;

template <typename T> class Cache;
Cache<GuiSkin>& GuiSkinCache();  // the "Gui Skin" cache
using GuiSkinRef = CacheRef<GuiSkin, GuiSkinCache>;

}  // namespace OV
