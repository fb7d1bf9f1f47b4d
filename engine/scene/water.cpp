// The water object: its creation and deletion with the renderer, and the
// surface grid's positions.
#include "engine/scene/water.h"

#include "engine/mesh/mesh_base.h"

namespace OV {

WaterClass Water;

WaterClass::WaterClass() { WaterMtrlCache(); }

Vec2 WaterGridPosition(float x, float y) {
  constexpr float Low = 1.0f / 32768, High = 0.9999695f;
  const float flipped = 1 - y;
  // Both limits are exclusive, so edge vertices are only flipped; (0.5, 0.25) flips to (0.5, 0.75)
  // and spreads to (0.5, 2).
  const bool inside = x > Low && x < High && flipped > Low && flipped < High;
  if (!inside) return {x, flipped};
  return {6 * x - 2.5f, 6 * flipped - 2.5f};
}

bool WaterGridBase(MeshBase& out) {
  out.createPlane(WaterClass::GridX, WaterClass::GridY);
  for (int i = 0; i < out.vtxs; i++) {
    Vec& p = out.vtxPos[i];
    const Vec2 moved = WaterGridPosition(p.x, p.y);
    p.x = moved.x, p.y = moved.y;
  }
  return out.vtxs > 0;
}

void WaterClass::create() {
  grid.del();
  WaterDefaultTexturesDel();
  // With no material remembered, the next set binds in full instead of returning early.
  lastSet = nullptr;
  MeshBase base;
  if (WaterGridBase(base)) grid.create(base.optimize());
  environment.get(Str("Img/Environment.img"));
}

void WaterClass::del() {
  grid.del();
  WaterDefaultTexturesDel();
  lastSet = nullptr;
  // This also nulls WaterOnly, the mark of a finished binding, so bindShader can bind again.
  sh = WaterShaderPointers();
}

}  // namespace OV
