// What the texture budget reads from the device backend: its memory
// accounting, its residency registry (which images were drawn, when and how
// large) and its texture table. engine/gpu binds it when its device is created
// and clears it at shutdown; reading the memory unbound is a wiring fault and
// exits; without a registry no draw is ever reported.
#pragma once
#include <cstdint>

#include "engine/memory/memc.h"

namespace OV {

class Image;

struct TexBudgetGpuBackend {
  uint64_t (*allocatedSize)() = nullptr;          // device memory allocated now
  uint64_t (*recommendedWorkingSet)() = nullptr;  // 0: the backend reports none
  void (*residencyReset)(uint8_t state) = nullptr;  // 0 off, 1 on
  // The images drawn since the last call, with their last frames and needs.
  void (*residencyCollect)(Memc<Image*>& images, Memc<uint32_t>& frames, Memc<float>& needs) = nullptr;
  uint32_t (*bindlessCount)() = nullptr;  // occupied slots of the texture table
};
extern TexBudgetGpuBackend TexBudgetGpu;

// The backend's allocated size and recommended working set (automatic mode).
void TexBudgetMemoryInfo(uint64_t& allocated, uint64_t& recommended);

}  // namespace OV
