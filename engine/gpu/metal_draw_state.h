// What the draw path reads of the display's per-draw state: the blend, depth,
// stencil and raster settings, the viewport and scissor, the constant blend
// colour and the vertex layout of the pending immediate draw. The rendering
// layer owns the values and points MetalState at its current context; the
// backend only reads them, at draw time.
#pragma once
#include <cstdint>

#include "engine/math/rect.h"
#include "engine/math/vec4.h"
#include "engine/math/color.h"
#include "engine/memory/memt.h"

namespace OV {

// One vertex attribute in the order and meaning of VkVertexInputAttributeDescription.
struct MetalVertexAttribute {
  uint32_t location, binding, format, offset;
};

// A vertex layout: bytes per vertex, per-instance stepping and the attributes.
struct MetalVertexLayout {
  int32_t stride = 0;
  int32_t instanced = 0;
  Memt<MetalVertexAttribute, 16> attributes;
};
// Whether the device can bind the layout: attribute count and locations,
// offsets and stride within its vertex-input limits (true without a device).
bool MetalVertexLayoutFits(const MetalVertexLayout& layout);

struct MetalDrawState {
  uint8_t blend = 1;        // BlendMode
  uint8_t depthBias = 0;    // index into MetalDepthBias
  uint8_t stencil = 0;      // StencilMode
  bool depthTest = false;
  bool depthWrite = true;
  bool depthClip = true;    // false clamps depth instead of clipping
  bool scissor = false;
  bool cull = false;
  bool frontCounterClockwise = false;
  bool wire = false;
  bool lineSmooth = false;
  uint8_t stencilRef = 0;
  uint8_t depthCompare = 2;  // DepthCompare
  int32_t matrixOffset = 0;
  Color blendColor{0, 0, 0, 0};
  RectI viewport{0, 0, 0, 0};
  RectI scissorRect{0, 0, 0, 0};
  Vec4 blendColorLinear{1, 1, 1, 1};
  const MetalVertexLayout* immediateFormat = nullptr;
};

// Null until the display points it at its first context.
extern MetalDrawState* MetalState;

// What the draw path reads of the display object itself: the stage variant,
// the bias constants the stages may specialise on, and the texture filtering
// settings the render sampler follows.
struct MetalDisplayValues {
  uint8_t clip = 0;         // stage variant: 0 or 1
  float mipBias = 0;        // texture mip bias, from render / output resolution
  float bias2 = 0.1f, bias3 = 0.35f;
  uint8_t anisotropy = 0;   // 0: the render sampler magnifies with nearest
  uint8_t maxAnisotropy = 1;
  bool mipFilter = true;
  uint8_t minMip = 0;       // the render sampler's LOD minimum clamp
};
extern MetalDisplayValues MetalDisplay;

// Depth-bias modes in the backend's units: constant bias and slope scale (clamp 0).
struct MetalDepthBiasValues {
  float constant, slope;
};
inline constexpr MetalDepthBiasValues MetalDepthBias[4] = {{0, 0}, {0, -2}, {1, 1}, {-1, 0}};

}  // namespace OV
