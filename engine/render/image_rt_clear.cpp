// Render-target clears: directly on the backend, or by binding the target
// through the renderer and putting the previous targets and viewport back.
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_pass.h"
#include "engine/image/image_rt.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"

namespace OV {

void ImageRT::clearCol(const Vec4& colour) {
  if (MetalTexture* t = MetalTargetTexture(*this)) MetalClearColor(t, &colour);
}

void ImageRT::clearViaTargets(const Vec4& colour, bool restore) {
  const RendererClass::Bound saved = Renderer.current;
  const RectI viewport = D.viewport.rect;
  discard = true;
  Renderer.setTargets(this, nullptr, nullptr, nullptr, nullptr, false);
  if (MetalTexture* t = MetalBoundColor(0)) MetalClearColor(t, &colour);
  if (!restore) return;
  Renderer.setTargets(saved.color[0], saved.color[1], saved.color[2], saved.color[3], saved.depth, false);
  ApplyTargetViewport(viewport);
}

}  // namespace OV
