/*
 * Tracks whether one document is shown and works out its layout and painting order on demand.
 * Visibility changes set a flag, send an event and, with a context, pass focus or the hiding on to
 * it. GetPaintOrder runs UpdateLayout first, which brings styles up to date, lays out when
 * something is pending or the viewport has changed, and marks the paint order dirty. Only then
 * does BuildStack refill the list. The list holds plain element pointers and is handed out again
 * unchanged until the dirty flag is next set.
 */
#include "rml/element_document.h"

#include "rml/context.h"
#include "rml/layout_engine.h"
#include "rml/style_sheet.h"

#include <algorithm>

namespace Rml {

ElementDocument::ElementDocument(Context* context, const String& tag)
    : Element(tag), context_(context), style_sheet_(std::make_shared<StyleSheet>()) {
  SetOwnerDocumentRecursive(this);
  is_document_ = true;
}

ElementDocument::~ElementDocument() = default;

// A null argument becomes a new empty sheet, as in the constructor, so GetStyleSheet has a sheet
// to return either way.
void ElementDocument::SetStyleSheet(SharedPtr<StyleSheet> style_sheet) {
  style_sheet_ = style_sheet ? std::move(style_sheet) : std::make_shared<StyleSheet>();
  DirtyStyle();
}

void ElementDocument::Show(ModalFlag modal_flag, FocusFlag focus_flag, ScrollFlag) {
  // modal_ outlives Hide, which is why Keep can restore it on the next Show and why IsModal also
  // tests shown_.
  if (modal_flag != ModalFlag::Keep) modal_ = modal_flag == ModalFlag::Modal;
  // Read before shown_ is set: a second Show still moves the document forward and handles focus,
  // but sends no second event.
  const bool was_shown = shown_;
  shown_ = true;
  PullToFront();
  if (!was_shown) DispatchEvent("show", {});
  if (!context_ || focus_flag == FocusFlag::None) return;
  Element* focus = context_->GetFocusElement();
  const bool focus_inside = focus && focus->GetOwnerDocument() == this;
  if (focus_flag == FocusFlag::Document || !focus_inside) Focus();
}

void ElementDocument::Hide() {
  if (!shown_) return;
  // Cleared before the event goes out, so a listener that calls Hide again returns at the check
  // above.
  shown_ = false;
  DispatchEvent("hide", {});
  if (context_) context_->OnDocumentHidden(this);
}

void ElementDocument::Close() {
  if (context_) context_->UnloadDocument(this);
}

void ElementDocument::PullToFront() {
  if (Element* root = GetParentNode()) root->MoveChild(this, root->GetNumChildren() - 1);
}

void ElementDocument::PushToBack() {
  if (Element* root = GetParentNode()) root->MoveChild(this, 0);
}

// --- Layout and painting ---

void ElementDocument::UpdateLayout() {
  if (!context_) return;
  GetComputedValues();  // styles first: they may call for layout
  const Vector2i viewport = context_->GetDimensions();
  const bool full = viewport != laid_out_viewport_;
  if (!layout_pending_ && !full) return;
  // Cleared before the layout runs, so a request made during it stays pending for the next call.
  layout_pending_ = false;
  laid_out_viewport_ = viewport;
  LayoutEngine::UpdateDocument(*this, {float(viewport.x), float(viewport.y)}, full);
  paint_order_dirty_ = true;
}

namespace {

// z-index of an element that makes a stacking context, else none.
bool StackingIndex(Element* e, int& z) {
  const ComputedValues& v = e->GetComputedValues();
  const Property& p = v.Get(PropertyId::ZIndex);
  if (v.Position() == Style::Position::Static || p.unit != Unit::Number) return false;
  z = int(p.number);
  return true;
}

using PaintEntry = ElementDocument::PaintEntry;

// One stacking context in CSS order: its root, descendants with negative
// z-index, the flow in tree order, positioned boxes without a z-index in tree
// order, then zero and positive z-index, ties in tree order.
void BuildStack(Element* root, Element* clip, Vector<PaintEntry>& out) {
  // The root comes first, so it lies behind even its descendants with a negative z-index.
  out.push_back({root, clip});
  struct Layer {
    int z;
    Element* element;
    Element* clip;
  };
  Vector<Layer> layers;  // z-index contexts and positioned boxes (at z 0 as they come)
  Vector<PaintEntry> flow;
  auto walk = [&](auto&& self, Element* parent, Element* parent_clip) -> void {
    Element* child_clip = parent->GetComputedValues().ClipsContent() ? parent : parent_clip;
    for (int i = 0; i < parent->GetNumChildren(); ++i) {
      Element* child = parent->GetChild(i);
      if (child->GetLayoutState().kind == Element::LayoutState::Kind::None) continue;
      int z = 0;
      if (StackingIndex(child, z) || child->GetComputedValues().Position() != Style::Position::Static) {
        // StackingIndex leaves z at 0 when it returns false, so a positioned box without a z-index
        // sorts with z-index 0. The walk stops here because BuildStack later handles this child's
        // subtree.
        layers.push_back({z, child, child_clip});
        continue;
      }
      flow.push_back({child, child_clip});
      self(self, child, child_clip);
    }
  };
  walk(walk, root, clip);
  // Layers found with z 2, 0, -1, 0 are painted as -1, then the flow, then both zeros as found,
  // then 2.
  std::stable_sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.z < b.z; });
  size_t i = 0;
  for (; i < layers.size() && layers[i].z < 0; ++i) BuildStack(layers[i].element, layers[i].clip, out);
  out.insert(out.end(), flow.begin(), flow.end());
  for (; i < layers.size(); ++i) BuildStack(layers[i].element, layers[i].clip, out);
}

}  // namespace

const Vector<ElementDocument::PaintEntry>& ElementDocument::GetPaintOrder() {
  UpdateLayout();
  if (!paint_order_dirty_) return paint_order_;
  paint_order_dirty_ = false;
  paint_order_.clear();
  if (layout_.kind != LayoutState::Kind::None) BuildStack(this, nullptr, paint_order_);
  has_transforms_ = false;
  for (const PaintEntry& entry : paint_order_)
    has_transforms_ = has_transforms_ || entry.element->GetComputedValues().Get(PropertyId::Transform).unit == Unit::String;
  return paint_order_;
}

}  // namespace Rml
