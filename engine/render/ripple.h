// The 2D ripple: a GUI window draws itself into an off-screen colour target
// (RippleTargetBegin .. RippleTargetEnd) and then shows that picture through
// the "Ripple" technique of "Effects 2D" (DrawRipple) with its "Rppl" block.
// Rendering thread only, display lock held.
#pragma once
#include "engine/image/image_rt.h"
#include "engine/math/rect.h"

namespace OV {

struct Shader;
struct ShaderParam;

// The 40-byte "Rppl" block, copied to the shader unchanged.
struct RippleParams {
  float centreU = 0.5f, centreV = 0.5f;
  float amplitude = 0;  // texture units
  float wavelength = 0.1f;
  float phase = 0;
  float alpha = 1;
  float spare[4] = {};
};
static_assert(sizeof(RippleParams) == 40, "the Rppl block is 40 bytes");

struct RippleStateData {
  ImageRTRef color, depth;
  ImageRT *savedColor = nullptr, *savedDepth = nullptr;  // the pair current before the ripple's
  Shader* technique = nullptr;  // "Ripple", looked up on first use
  ShaderParam* block = nullptr; // "Rppl"
};
extern RippleStateData RippleState;

// Makes a pooled colour target of the main colour target's size and a depth
// target (the main or the bound one when they match) current.
void RippleTargetBegin();
// Hands the colour target to the caller (who clears it after drawing), gives
// the depth target back and makes the previous pair current again.
ImageRTRef RippleTargetEnd();
void DrawRipple(const RippleParams& params, const Image& image, const Rect& rect);
// The technique and parameter pointers go with the display's shader files.
void RippleForget();

}  // namespace OV
