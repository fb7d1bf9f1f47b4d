/*
 * Redirects drawing into a pooled target and back. BeginTempTarget saves the current targets and
 * viewport in file-level state, and EndTempTarget restores them and hands back the filled image,
 * which DrawTempTarget can then put on screen. The saved state holds one level, so the calls must
 * be paired and not nested.
 */
#include "engine/render/temp_target.h"

#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/renderer.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

namespace {

constexpr int GuiSlot = 30;

// What BeginTempTarget replaced.
RendererClass::Bound Previous;
RectI PreviousViewport;

}  // namespace

void BeginTempTarget() {
  VI.flush();  // what is queued belongs to the target bound now
  ImageRTRef& temp = Renderer.temporaries[GuiSlot];
  const VecI2 size = Renderer.rtSize;
  // The slot keeps its image between uses, so a new one is requested only when it is empty or the
  // size differs.
  if (!temp || temp->w() != size.x || temp->h() != size.y) {
    ImageRTKey key;
    key.x = size.x;
    key.y = size.y;
    key.kind = IMAGERT_SRGBA;
    temp.get(key);
  }
  Previous = Renderer.current;
  PreviousViewport = D.viewport.rect;
  Renderer.setTargets(temp.target(), nullptr, nullptr, nullptr, nullptr, false);
  ApplyTargetViewport(PreviousViewport);  // same size: the same pixels
}

ImageRTC* EndTempTarget() {
  // Queued drawing was meant for the temporary target and must go out before the switch.
  VI.flush();
  Renderer.setTargets(Previous.color[0], Previous.color[1], Previous.color[2], Previous.color[3], Previous.depth,
                      false);
  ApplyTargetViewport(PreviousViewport);
  Previous = RendererClass::Bound();
  return Renderer.temporaries[GuiSlot].target();
}

void FillRectColor(const Color& colour, const Rect& rect) {
  // Earlier queued drawing must go out under the old blend state.
  VI.flush();
  const BlendMode blend = D.state.swapBlend(BLEND_NONE);
  MainShader.Color[0]->set(colour);
  if (MainShader.SetCol) MainShader.SetCol->draw(&rect);
  D.state.setBlend(blend);
}

void DrawTempTarget(const ImageRT& image, const Color& colour, const Rect& rect) {
  image.draw(colour, Color(0, 0, 0, 0), rect);
}

void DrawTempTarget(const ImageRT& image, const Vec4& colour, const Rect& rect) {
  image.draw(colour, Vec4(0, 0, 0, 0), rect);
}

}  // namespace OV
