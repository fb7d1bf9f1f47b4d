// The key of a prepared shader stage: the upper-case hexadecimal SHA-256 of
// the build's salt, the stage code, the technique's binding words and the
// variant. The asset tool and the engine both call this one function, so a
// stage the tool prepared is found by the key the engine computes.
#pragma once
#include <cstdint>
#include <span>

#include "engine/base/str.h"

namespace OV {

// The salt the build was configured with: 64 lower-case hexadecimal digits.
const char* MetalStageSalt();

// extra: the second code of a tessellation sub-stage, or null for none.
// Compute stages use clip 0.
Str MetalStageKey(std::span<const uint8_t> code, std::span<const uint32_t> binding_words, uint8_t clip,
                  uint8_t variant, const std::span<const uint8_t>* extra = nullptr);

}  // namespace OV
