/*
 * Holds the state shared between the rendering layer and the draw path, and checks vertex layouts
 * against the device's limits.
 */
#include "engine/gpu/metal_draw_state.h"

#include "engine/gpu/metal_device.h"

namespace OV {

MetalDrawState* MetalState = nullptr;
MetalDisplayValues MetalDisplay;

bool MetalVertexLayoutFits(const MetalVertexLayout& layout) {
  if (!MetalAvailable()) return true;
  const VkPhysicalDeviceLimits& limits = MetalGpu.properties.limits;
  if (uint32_t(layout.attributes.elms()) > limits.maxVertexInputAttributes) return false;
  if (layout.stride < 0 || uint32_t(layout.stride) > limits.maxVertexInputBindingStride) return false;
  for (int i = 0; i < layout.attributes.elms(); i++) {
    const MetalVertexAttribute& a = layout.attributes[i];
    // Locations are indices, so with a limit of 16, 15 fits and 16 does not; an offset may equal
    // its limit.
    if (a.location >= limits.maxVertexInputAttributes || a.offset > limits.maxVertexInputAttributeOffset) return false;
  }
  return true;
}

}  // namespace OV
