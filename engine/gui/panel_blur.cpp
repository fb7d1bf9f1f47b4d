// The blurred backdrop: what the GUI target holds under the panel (with a
// 10-pixel margin, so the blur reads real neighbours at the edges) copied into
// a half-size pooled target A, blurred along x into B and along y back into
// A, then composited over the panel's rectangle as the tint added and the
// centre colour multiplied. Both targets go back to the pool at the end.
#include <algorithm>

#include "engine/file/log.h"
#include "engine/gui/panel.h"
#include "engine/gui/panel_blur.h"
#include "engine/image/image_rt.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

namespace {

void DrawPlain(const Panel& p, const PanelBackdrop& b, const Rect& rect) {
  DrawPanelShadow(p, b.shadowOpacity, rect);
  DrawPanelCenter(p, b.center, rect);
}

}  // namespace

// Never below one pixel: a one-pixel target halves to 0, which the pool cannot make.
ImageRTKey PanelBlurKey(int guiWidth, int guiHeight) {
  ImageRTKey key;
  key.x = std::max(guiWidth >> 1, 1);
  key.y = std::max(guiHeight >> 1, 1);
  key.mips = 1;
  key.samples = 1;
  key.kind = IMAGERT_SRGB;
  return key;
}

void DrawBlurredBackdrop(const Panel& p, const PanelBackdrop& b, const Rect& rect) {
  ImageRT* gui = Renderer.uiColor;
  ImageRTRef a, c;
  const ImageRTKey key = gui ? PanelBlurKey(gui->w(), gui->h()) : ImageRTKey();
  if (!gui || !gui->is() || !a.find(key) || !c.find(key)) {
    LogLine("Panel: no render target for the blurred backdrop, drawn without it");
    DrawPlain(p, b, rect);
    return;
  }
  ImageRT& A = *a.target();
  ImageRT& B = *c.target();
  const RendererClass::Bound bound = Renderer.current;
  const bool onGui = bound.color[0] == gui;

  Rect grown = rect;
  grown.extend(D.pixelToScreenSize(10));
  gui->copyGpu(A, true, grown);
  if (!onGui && bound.color[0]) gui->copyGpu(*bound.color[0], true, rect);

  const BlendMode previous = D.state.swapBlend(BLEND_NONE);
  Renderer.setTargets(&B, nullptr, nullptr, nullptr, nullptr, false);
  MainShader.Img[0]->set(&A);
  MainShader.BlurX[0]->drawUV(grown);
  Renderer.setTargets(&A, nullptr, nullptr, nullptr, nullptr, false);
  MainShader.Img[0]->set(&B);
  MainShader.BlurY[0]->drawUV(grown);
  Renderer.setTargets(bound.color[0], bound.color[1], bound.color[2], bound.color[3], bound.depth, false);

  if (b.shadowOpacity) {
    D.state.setBlend(BLEND_ALPHA);
    DrawPanelShadow(p, b.shadowOpacity, rect);
  }

  MainShader.Img[0]->set(&A);
  MainShader.Color[0]->set(Color(b.tint.r, b.tint.g, b.tint.b, 0));
  if (onGui) {
    D.state.setBlend(BLEND_ALPHA);
    MainShader.Color[1]->set(b.center);
  } else {
    // Another target keeps its own alpha: the copy covers it by the centre's
    // alpha through the blend colour and writes an opaque alpha.
    const uint8_t cover = b.center.a;
    D.state.setBlendColor(Color(cover, cover, cover, 255));
    ResetMaterialBinds();
    D.state.setBlend(BLEND_FACTOR);
    MainShader.Color[1]->set(Color(b.center.r, b.center.g, b.center.b, 255));
  }
  MainShader.BlurTint->drawUV(rect);
  VI.flush();

  D.state.setBlend(previous);
  c.clear();
  a.clear();
}

}  // namespace OV
