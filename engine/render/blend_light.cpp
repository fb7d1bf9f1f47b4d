/*
 * Builds and caches the seven blend-light techniques of an eleven-byte key: a lookup that misses
 * runs CreateSet, which turns the key bytes and each variant number into a technique name and
 * fetches it from the shader file.
 */
#include "engine/render/blend_light.h"

#include "engine/render/shader.h"
#include "engine/render/tech_names.h"

namespace OV {

int Compare(const BLSTKey& a, const BLSTKey& b) {
  for (int i = 0; i < 11; i++)
    if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
  return 0;
}

bool (*RendererShadowMapSeam)() = nullptr;

namespace {

Str8 VariantName(const BLSTKey& k, int variant) {
  const uint8_t* b = k.bytes;
  return BlendLightTechName(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], variant, 0);
}

bool CreateSet(void* data, const void* key, void*) {
  BLST& set = *static_cast<BLST*>(data);
  const BLSTKey& k = *static_cast<const BLSTKey*>(key);
  // Without a reference: the set's pointers live as long as the cache.
  ShaderFile* file = ShaderFileCache().require(u"Blend Light", nullptr, false);
  set.variants[0] = file->getShader(VariantName(k, 0));
  bool shadows = RendererShadowMapSeam && RendererShadowMapSeam();
  // The shadow-map answer is taken once, when the set is made; binding the seam later does not
  // change sets already in the map.
  for (int v = 6; v >= 1; v--) set.variants[v] = shadows ? file->getShader(VariantName(k, v)) : set.variants[0];
  return true;
}

}  // namespace

ThreadSafeMap<BLSTKey, BLST> BlendLightTechniques(&CreateSet);

}  // namespace OV
