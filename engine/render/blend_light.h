// The forward blend-light technique sets: for each key the material
// selection makes, the technique of every light variant in the "Blend Light"
// shader file, found once and kept.
#pragma once
#include <cstdint>

#include "engine/misc/thread_safe_map.h"

namespace OV {

struct Shader;

struct BLSTKey {
  uint8_t bytes[11];
};
int Compare(const BLSTKey& a, const BLSTKey& b);  // byte by byte, unsigned

struct BLST {
  Shader* variants[7] = {};  // by light variant 0..6
};

// A missing key is made on lookup (the "Blend Light" file is required, and a
// missing technique is fatal).
extern ThreadSafeMap<BLSTKey, BLST> BlendLightTechniques;

// Whether the renderer has its shadow-map target. The renderer binds it;
// until then there is no shadow map, and every variant is variant 0.
extern bool (*RendererShadowMapSeam)();

}  // namespace OV
