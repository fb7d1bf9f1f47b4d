// The texture residency registry: which images the renderer used, in which
// frame and at what resolution, for the texture budget; and the budget's
// memory queries. Off until the budget turns it on; while off a use costs one
// atomic load. An image's first use makes the budget track it (TexBudgetTouch);
// forgetting an image tells the budget (TexBudgetUnregister).
#pragma once
#include <cstdint>

#include "engine/memory/memc.h"

namespace OV {

class Image;

void MetalResidencyReset(uint8_t state);  // 0 off, 1 on; forgets every entry
void MetalNoteTextureUse(Image* image, float need);
void MetalResidencyCollect(Memc<Image*>& images, Memc<uint32_t>& frames, Memc<float>& needs);
uint32_t MetalResidencyCount();
uint32_t MetalBindlessCount();  // occupied slots of the material texture table
void MetalUntrackImage(Image* image);

bool MetalBudgetQuery(uint64_t& allocated, uint64_t& working_set);
bool MetalCurrentUsage(uint64_t& allocated);
bool MetalCurrentUsageFallback(uint64_t& allocated);
bool MetalBudgetCeiling(uint64_t& ceiling);
bool MetalSystemReserve(uint64_t& held, uint64_t& total);

}  // namespace OV
