// GPU image copies: one quad drawn through the batcher into a render target
// with blending off, the previously bound targets put back on request.
#include <cmath>

#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_pass.h"
#include "engine/image/image.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

namespace {

// Source and destination edges of one axis from display fractions f0..f1:
// the larger side is derived from the smaller one, so both stay aligned.
void AxisEdges(float f0, float f1, int s, int d, int& src0, int& src1, int& dst0, int& dst1) {
  if (s <= 0 || d <= 0) {
    src0 = src1 = dst0 = dst1 = 0;
    return;
  }
  if (d >= s) {
    src0 = int(std::lround(f0 * s));
    src1 = int(std::lround(f1 * s));
    dst0 = d * src0 / s;
    dst1 = d * src1 / s;
  } else {
    dst0 = int(std::lround(f0 * d));
    dst1 = int(std::lround(f1 * d));
    src0 = s * dst0 / d;
    src1 = s * dst1 / d;
  }
}

struct BoundTargets {
  MetalTexture* colour[4] = {};
  MetalTexture* depth = nullptr;
  bool drawable = false;

  void remember() {
    drawable = MetalDrawableBound();
    for (int i = 0; i < 4; i++) colour[i] = (drawable && i == 0) ? nullptr : MetalBoundColor(i);
    depth = MetalBoundDepth();
  }
  void bind() const {
    if (drawable) {
      MetalBindDrawable(depth);
      if (colour[1] || colour[2] || colour[3]) MetalBindTargets(colour, depth);
    } else {
      MetalBindTargets(colour, depth);
    }
  }
};

}  // namespace

void Image::copyGpu(Image& dest, bool restoreTargets, const Rect& screenRect) const {
  const Rect uv = D.screenRectToUV(screenRect);
  RectI src, dst;
  AxisEdges(uv.min.x, uv.max.x, hwSize.x, dest.hwSize.x, src.min.x, src.max.x, dst.min.x, dst.max.x);
  AxisEdges(uv.min.y, uv.max.y, hwSize.y, dest.hwSize.y, src.min.y, src.max.y, dst.min.y, dst.max.y);
  copyGpuDraw(dest, restoreTargets, &src, &dst);
}

void Image::copyGpuDraw(Image& dest, bool restoreTargets, const RectI* srcRect, const RectI* destRect) const {
  if (this == &dest) return;
  MetalTexture* target = MetalTargetTexture(dest);
  if (!target || !MetalTargetTexture(*this)) return;
  if (!destRect || (destRect->min.x <= 0 && destRect->min.y <= 0 && destRect->max.x >= dest.hwSize.x &&
                    destRect->max.y >= dest.hwSize.y))
    dest.discard = true;

  VI.flush();  // what is pending belongs to the targets bound now
  BoundTargets previous;
  if (restoreTargets) previous.remember();
  MetalTexture* colour[4] = {target, nullptr, nullptr, nullptr};
  if (MetalIsEmbeddedDrawable(dest)) MetalBindDrawable(nullptr);
  else MetalBindTargets(colour, nullptr);
  const BlendMode blend = D.state.swapBlend(BLEND_NONE);
  const RectI viewport = D.state.context().viewport;
  D.state.viewport(RectI(0, 0, dest.hwSize.x, dest.hwSize.y));  // the quad's clip space is the whole target

  Vec2 p0(-1, 1), p1(1, -1);  // top-left, bottom-right
  if (destRect) {
    p0 = {2.0f * destRect->min.x / dest.hwSize.x - 1, 1 - 2.0f * destRect->min.y / dest.hwSize.y};
    p1 = {2.0f * destRect->max.x / dest.hwSize.x - 1, 1 - 2.0f * destRect->max.y / dest.hwSize.y};
  }
  Vec2 t0(0, 0), t1(1, 1);
  if (srcRect) {
    t0 = {float(srcRect->min.x) / hwSize.x, float(srcRect->min.y) / hwSize.y};
    t1 = {float(srcRect->max.x) / hwSize.x, float(srcRect->max.y) / hwSize.y};
  }
  VI.image(this);
  VI.setType(3, VI_STRIP);
  VI.shader(MainShader.Draw[0][0]);  // clip-space positions, the image sampled as it is
  if (auto* v = static_cast<Vtx2DTex*>(VI.addVtx(4))) {
    v[0] = {{p0.x, p0.y}, {t0.x, t0.y}};
    v[1] = {{p1.x, p0.y}, {t1.x, t0.y}};
    v[2] = {{p0.x, p1.y}, {t0.x, t1.y}};
    v[3] = {{p1.x, p1.y}, {t1.x, t1.y}};
  }
  VI.end();

  D.state.setBlend(blend);
  D.state.viewport(viewport);
  if (restoreTargets) previous.bind();
}

}  // namespace OV
