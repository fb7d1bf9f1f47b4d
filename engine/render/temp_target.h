// Drawing into a temporary target: the interface draws a part of a frame into
// a pooled sRGB target of the current target's size, then draws it back over
// a rectangle (the panel blur). The target is the renderer's GUI slot.
#pragma once
#include "engine/image/image_rt.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vec4.h"

namespace OV {

void BeginTempTarget();     // binds the temporary target (made on first use, or when the size changed)
ImageRTC* EndTempTarget();  // binds the previous targets again; the temporary target
void FillRectColor(const Color& colour, const Rect& rect);  // "SetCol" over the rectangle, blending off
void DrawTempTarget(const ImageRT& image, const Color& colour, const Rect& rect);
// The same with the colour as the shader takes it, never linearised: a
// premultiplied fade multiplies every channel by one factor.
void DrawTempTarget(const ImageRT& image, const Vec4& colour, const Rect& rect);

}  // namespace OV
