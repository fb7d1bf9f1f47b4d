// The blurred backdrop a panel draws in its centre's place (panel_blur.cpp),
// and the two steps of the plain draw it shares (panel_draw.cpp).
#pragma once
#include <cstdint>

#include "engine/image/image_rt.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"

namespace OV {

class Panel;

struct PanelBackdrop {
  Color tint;    // r, g, b added to the blurred copy
  Color center;  // multiplies it; its alpha is the copy's cover
  uint8_t shadowOpacity;
};

// The GUI target under rect (grown by 10 pixels) copied at half size, blurred
// along x then y, and composited over rect; the shadow in between. When the
// pool has no target to lend, the plain shadow and centre instead.
void DrawBlurredBackdrop(const Panel& p, const PanelBackdrop& b, const Rect& rect);

// The key of both targets: half the GUI target's size on each axis (at least
// one pixel), one mip, one sample, "SRGB".
ImageRTKey PanelBlurKey(int guiWidth, int guiHeight);

void DrawPanelShadow(const Panel& p, uint8_t opacity, const Rect& rect);
void DrawPanelCenter(const Panel& p, const Color& color, const Rect& rect);

}  // namespace OV
