// What the texture budget reads from the device backend: its memory
// accounting. engine/gpu binds it when its device is created and clears it
// at shutdown; reading it unbound is a wiring fault and exits.
#pragma once
#include <cstdint>

namespace OV {

struct TexBudgetGpuBackend {
  uint64_t (*allocatedSize)() = nullptr;          // device memory allocated now
  uint64_t (*recommendedWorkingSet)() = nullptr;  // 0: the backend reports none
};
extern TexBudgetGpuBackend TexBudgetGpu;

// The backend's allocated size and recommended working set (automatic mode).
void TexBudgetMemoryInfo(uint64_t& allocated, uint64_t& recommended);

}  // namespace OV
