// The GUI's soft shadow: its shadow image as a nine-cell patch around a
// rectangle. (The image drawing helpers are members of Image.)
#pragma once
#include <cstdint>

#include "engine/math/rect.h"

namespace OV {

class Image;

// The GUI's shadow image; none draws no shadow.
extern const Image* GuiShadowImage;

void DrawGuiShadow(uint8_t opacity, const Rect& rect, float size);    // the eight border cells
void DrawGuiShadowEx(uint8_t opacity, const Rect& rect, float size);  // and the centre

}  // namespace OV
