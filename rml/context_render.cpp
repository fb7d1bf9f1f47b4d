// Drawing a context: each shown document back to front, each element in its
// document's paint order, its geometry compiled again only when it changed,
// under the scissor of the boxes that clip it.
#include "rml/context.h"

#include "rml/element_document.h"
#include "rml/element_geometry.h"

#include <algorithm>
#include <cmath>

namespace Rml {
namespace {

float EffectiveOpacity(Element* e) {
  float opacity = 1;
  for (; e && e->GetTagName() != "#root"; e = e->GetParentNode())
    opacity *= std::clamp(e->GetComputedValues().Opacity(), 0.f, 1.f);
  return opacity;
}

// The intersection of the padding boxes of clip and of its clipping ancestors.
Rectanglef ClipRegion(Element* clip) {
  Rectanglef region{{-1e9f, -1e9f}, {1e9f, 1e9f}};
  for (Element* c = clip; c && c->GetTagName() != "#root"; c = c->GetParentNode()) {
    if (!c->GetComputedValues().ClipsContent()) continue;
    const Vector2f origin = c->ComputeAbsoluteOffset(BoxArea::Padding);
    const Vector2f far = origin + c->GetLayoutState().box.GetSize(BoxArea::Padding);
    region.p0 = {std::max(region.p0.x, origin.x), std::max(region.p0.y, origin.y)};
    region.p1 = {std::min(region.p1.x, far.x), std::min(region.p1.y, far.y)};
  }
  return region;
}

}  // namespace

bool Context::Render() {
  for (int d = 0; d < GetNumDocuments(); ++d) {
    ElementDocument* document = GetDocument(d);
    if (document->IsShown()) RenderDocument(*document);
  }
  render_manager_->ResetState();
  return true;
}

// The paint order brings the layout up to date; the loop then reads it as it
// stands. Neighbours mostly share their clip, whose region is worked out once.
void Context::RenderDocument(ElementDocument& document) {
  Element* last_clip = nullptr;
  Rectanglei scissor;
  for (const ElementDocument::PaintEntry& entry : document.GetPaintOrder()) {
    Element* e = entry.element;
    const ComputedValues& v = e->GetComputedValues();
    if (e->GetLayoutState().kind == Element::LayoutState::Kind::None ||
        Style::Visibility(v.Get(PropertyId::Visibility).Keyword()) != Style::Visibility::Visible)
      continue;
    if (e->IsGeometryDirty() || e->GetGeometry().IsTextStale()) {
      e->GetGeometry().Generate(*e, *render_manager_, EffectiveOpacity(e));
      e->ClearGeometryDirty();
    }
    if (entry.clip) {
      if (entry.clip != last_clip) {
        last_clip = entry.clip;
        const Rectanglef region = ClipRegion(entry.clip);
        scissor = {{int(std::floor(region.p0.x)), int(std::floor(region.p0.y))},
                   {int(std::ceil(region.p1.x)), int(std::ceil(region.p1.y))}};
      }
      if (scissor.Width() <= 0 || scissor.Height() <= 0) continue;
      render_manager_->SetScissorRegion(scissor);
    } else {
      render_manager_->DisableScissorRegion();
    }
    if (document.HasTransforms()) {
      Matrix4f transform;
      render_manager_->SetTransform(e->GetEffectiveTransform(transform) ? &transform : nullptr);
    }
    e->GetGeometry().Render(e->ComputeAbsoluteOffset(BoxArea::Border));
  }
  render_manager_->SetTransform(nullptr);
}

}  // namespace Rml
