/*
 * Redirects drawing into a pooled colour and depth pair, then draws a picture through the ripple
 * technique. One global state holds a single saved pair, so begin and end calls must alternate and
 * cannot nest.
 */
#include "engine/render/ripple.h"

#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

RippleStateData RippleState;

void RippleForget() {
  RippleState.technique = nullptr;
  RippleState.block = nullptr;
}

void RippleTargetBegin() {
  RippleStateData& s = RippleState;
  const ImageRT& main = Renderer.mainColor;
  if (!s.color) {
    ImageRTKey key;
    key.x = main.w(), key.y = main.h();
    key.kind = IMAGERT_SRGBA;
    s.color.get(key);
  }
  // Comes after the colour target because it copies that target's size and sample count.
  if (!s.depth) s.depth.getDS(s.color->w(), s.color->h(), 1, s.color->samples, true);
  s.savedColor = Renderer.curColor;
  s.savedDepth = Renderer.curDepth;
  Renderer.curColor = s.color.target();
  Renderer.curDepth = s.depth.target();
  Renderer.setTargets(Renderer.curColor, nullptr, nullptr, nullptr, Renderer.curDepth, false);
}

ImageRTRef RippleTargetEnd() {
  RippleStateData& s = RippleState;
  // Takes its own reference before the state drops the colour target.
  ImageRTRef out = s.color;
  s.color.clear();
  s.depth.clear();
  Renderer.curColor = s.savedColor;
  Renderer.curDepth = s.savedDepth;
  Renderer.setTargets(Renderer.curColor, nullptr, nullptr, nullptr, Renderer.curDepth, false);
  return out;
}

void DrawRipple(const RippleParams& params, const Image& image, const Rect& rect) {
  RippleStateData& s = RippleState;
  if (!s.technique) {
    ShaderFile* file = ShaderFileCache().require(u"Effects 2D", nullptr, false);
    s.technique = file->getShader(Str8("Ripple"));
    s.block = GetShaderParam("Rppl");
    // Registered with each lookup, so the cached pointers are dropped with the shader maps and
    // looked up again.
    ShaderMapsOnDel(RippleForget);
  }
  s.block->set(&params, int(sizeof(params)));
  VI.shader(s.technique);
  image.draw(rect);
}

}  // namespace OV
