// The texture residency registry: which images the renderer used, in which
// frame and at what resolution, for the texture budget; and the budget's
// memory queries. Off until the budget turns it on; while off a use costs one
// atomic load.
#pragma once
#include <cstdint>

#include "engine/memory/memc.h"

namespace OV {

class Image;

// The texture budget's side, bound by the budget when it is built. The
// registry is on only when the budget turned it on, so an unbound hook
// reached while on is a fault and ends the program.
struct TexBudgetSeam {
  void (*registerImage)(Image* image) = nullptr;
  void (*forgetImage)(Image* image) = nullptr;
};
extern TexBudgetSeam TexBudgetNotBuiltYet;

void MetalResidencyReset(uint8_t state);  // 0 off, 1 on; forgets every entry
void MetalNoteTextureUse(Image* image, float need);
void MetalResidencyCollect(Memc<Image*>& images, Memc<uint32_t>& frames, Memc<float>& needs);
uint32_t MetalResidencyCount();
void MetalUntrackImage(Image* image);

bool MetalBudgetQuery(uint64_t& allocated, uint64_t& working_set);
bool MetalCurrentUsage(uint64_t& allocated);
bool MetalCurrentUsageFallback(uint64_t& allocated);
bool MetalBudgetCeiling(uint64_t& ceiling);
bool MetalSystemReserve(uint64_t& held, uint64_t& total);

}  // namespace OV
