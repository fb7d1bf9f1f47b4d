// Render passes on the bound targets (dynamic rendering). Clears are recorded
// as pending and become the load operations of the next pass on the same
// texture; pending clears no pass takes run as clear-only passes, at the
// latest when the command buffer is submitted.
#pragma once
#include <cstdint>

#include "engine/gpu/metal_texture.h"
#include "engine/math/vec4.h"
#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"

namespace OV {

struct MetalPendingClear {
  MetalTexture* texture;
  int32_t level;
  uint8_t depth, clear, has_stencil, reserved;
  int32_t stencil;  // -1 keeps the stencil
  float colour[4];
};

struct MetalPassCounters {
  uint64_t passes = 0, clear_only = 0, merged_clears = 0, colour_loads = 0, colour_clears = 0, depth_loads = 0,
           continued = 0;
};
extern MetalPassCounters MetalPassCount;

// The bound targets (up to four colour, one depth, one mip level); a null
// colour entry may name the drawable with MetalBindDrawable.
void MetalBindTargets(MetalTexture* const colour[4], MetalTexture* depth, int level = 0);
// Colour 0 = the window's drawable; colour 1..3 from the array when given.
void MetalBindDrawable(MetalTexture* depth, MetalTexture* const colour[4] = nullptr);
void MetalBeginPass(bool colour_clear, const Vec4* colour, bool depth_clear, int colour_index, int stencil);
void MetalClearColor(MetalTexture* target, const Vec4* colour);
void MetalClearDepth(int stencil);
void MetalRequestPassEnd();
void MetalEndPass();
void MetalFlushPendingClears();
bool MetalPassOpen();
bool MetalPassContinues();  // open, and no target change asked to end it
// The render area a pass on these attachments takes: the smallest of them.
VecI2 MetalAttachmentsArea(MetalTexture* const colour[4], const MetalTexture* depth);
VecI2 MetalPassArea();  // of the open pass; 0x0 when none is open
MetalTexture* MetalBoundColor(int index);  // the drawable where it is bound
MetalTexture* MetalBoundDepth();
bool MetalDrawableBound();  // colour 0 is the window's drawable
// Draws that sample the bound depth target need a pass that keeps it read-only
// (the draw path asks before the pass opens); a draw writing depth, the
// writable one. An open pass of the other kind ends. New targets start writable.
void MetalDepthReadOnly(bool on);
bool MetalPassDepthReadOnly();
void MetalMarkDepthWritten();  // the open pass wrote depth
bool MetalPassDepthWritten();
void MetalForgetTarget(const MetalTexture* texture);  // unbinds it and drops its pending clears
const Memc<MetalPendingClear>& MetalPendingClears();

}  // namespace OV
