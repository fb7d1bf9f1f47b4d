#include "engine/render/render_install.h"

#include "engine/render/blend_light.h"
#include "engine/render/display.h"
#include "engine/render/draw_lists.h"
#include "engine/render/fur.h"
#include "engine/render/global_illumination.h"
#include "engine/render/material.h"
#include "engine/render/material_shader_key.h"
#include "engine/render/renderer.h"

namespace OV {

void DefaultMaterialPositions(Shader* out[2]) {
  const uint32_t flags[2] = {VTX_POS, VTX_POS | VTX_MATRIX | VTX_BLEND};
  for (int i = 0; i < 2; i++) {
    Shader* table[MaterialTechSlotCount];
    MaterialShaderKey(&MaterialDefault, flags[i], 0, false).resolve(&table);
    out[i] = table[TECH_POSITION];
  }
}

void RenderInstall() {
  RendererHooks.defaultPositions = DefaultMaterialPositions;
  RendererHooks.initMaterials = InitMaterials;
  RendererHooks.furInit = FurInit;
  RendererHooks.shutMaterials = ShutMaterials;
  RendererHooks.reserveDrawLists = ReserveDrawLists;
  RendererHooks.delDrawLists = DelDrawLists;
  RendererHooks.globalIlluminationDel = [] { GlobalIllumination.del(); };
  RendererShadowMapSeam = [] { return D.shadowMapExists(); };
}

}  // namespace OV
