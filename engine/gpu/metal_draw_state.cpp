#include "engine/gpu/metal_draw_state.h"

namespace OV {

MetalDrawState* MetalState = nullptr;
MetalDisplayValues MetalDisplay;

}  // namespace OV
