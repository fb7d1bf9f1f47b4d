// --- Formatter --- one pass over a document or a dirty part of it
// --- Block boxes --- width, children in flow, height, overflow, scroll extent
// --- Inline content --- lines of text, inline elements and inline-blocks
// --- Absolute boxes --- placed in their containing block once it is sized
// --- Entry --- full and partial layouts
#include "rml/layout_engine.h"

#include "rml/element.h"
#include "rml/element_document.h"
#include "rml/inline_container.h"
#include "rml/layout_details.h"

#include <algorithm>
#include <optional>

namespace Rml {
namespace {

using Kind = Element::LayoutState::Kind;

bool IsAbsolute(const ComputedValues& v) {
  return v.Position() == Style::Position::Absolute || v.Position() == Style::Position::Fixed;
}

void MarkNotLaidOut(Element* e) {
  Element::LayoutState& layout = e->GetLayoutState();
  if (layout.kind != Kind::None) e->DirtyGeometry();
  layout.kind = Kind::None;
  layout.dirty = false;
  layout.boundary = false;
  for (int i = 0; i < e->GetNumChildren(); ++i) MarkNotLaidOut(e->GetChild(i));
}

// The sum of offsets up the offset-parent chain, scrolling left out.
Vector2f OffsetFromRoot(Element* e) {
  Vector2f offset;
  for (; e; e = e->GetLayoutState().offset_parent) offset = offset + e->GetLayoutState().offset;
  return offset;
}

// The containing block of absolute boxes inside e: the nearest positioned
// ancestor, or none (the viewport).
Element* PositionedAncestor(Element* e) {
  for (Element* p = e->GetParentNode(); p; p = p->GetParentNode()) {
    if (p->GetComputedValues().Position() != Style::Position::Static) return p;
    if (p->GetOwnerDocument() == p) return nullptr;
  }
  return nullptr;
}

// --- Formatter ---

struct PendingAbsolute {
  Element* element;
  Element* flow_parent;
  Vector2f static_position;  // from the flow parent's border box
};

// The absolute boxes whose containing block is one positioned element, or
// the viewport (containing null: fixed boxes, and absolute boxes with no
// positioned ancestor). The viewport's scope is always the first.
struct AbsoluteScope {
  Element* containing;
  Vector<PendingAbsolute> items;
};

class Formatter {
public:
  explicit Formatter(Vector2f viewport) : viewport_(viewport) {}

  void FormatDocument(ElementDocument* document);
  void Relayout(Element* boundary);

private:
  struct ContentExtent {
    float height = 0;
    float width = 0;  // the widest line or block child, for shrink-to-fit
    std::optional<float> baseline;  // of the last line box in the flow, from the content top
  };

  void FormatBlock(Element* e, Vector2f cb, Element* offset_parent, Vector2f margin_position);
  Box FormatInlineBlock(Element* e, Vector2f cb);
  Box FormatBox(Element* e, StyledBox styled, Vector2f cb);
  ContentExtent FormatChildren(Element* e, const Box& box, bool definite_height);
  void AddInline(Element* child, InlineContainer& container, Element* flow_parent, Vector2f cb,
                 Vector2f container_position, ContentExtent& extent);
  void AddBlockInInline(Element* child, InlineContainer& container, Element* flow_parent, Vector2f cb,
                        Vector2f container_position, ContentExtent& extent);
  float ShrinkToFit(Element* e, const StyledBox& styled, float available_outer, ContentExtent* measured = nullptr);
  bool MeasureOnly(Element* e, StyledBox& styled, Vector2f cb);
  void QueueAbsolute(Element* e, Element* flow_parent, Vector2f static_position);
  void FlushAbsolutes(AbsoluteScope& scope);
  void FlushViewportAbsolutes(AbsoluteScope& scope);
  void FormatAbsolute(const PendingAbsolute& item, Element* containing, Vector2f origin, Vector2f cb);

  // The baseline of the box FormatBox (or a measurement) did last, from its
  // border box's top: that of its last line box, none when it has none or
  // clips its content (CSS then takes the bottom margin edge).
  std::optional<float> BaselineOf(Element* e, const Box& box, const ContentExtent& content) const;

  Vector2f viewport_;
  Vector<AbsoluteScope*> scopes_;
  std::optional<float> last_box_baseline_;
  bool measuring_ = false;
};

// --- Block boxes ---

void Formatter::FormatBlock(Element* e, Vector2f cb, Element* offset_parent, Vector2f margin_position) {
  StyledBox styled = BuildBox(e, cb);
  Box& box = styled.box;
  if (MeasureOnly(e, styled, cb)) return;
  if (styled.auto_width) {
    Vector2f content = box.GetContentSize();
    content.x = ContentWidthFor(box, cb.x);
    box.SetContent(content);
  } else if (styled.auto_margin_left || styled.auto_margin_right) {
    const float remaining = cb.x - box.GetSize(BoxArea::Border).x;
    const float left = box.GetEdge(BoxArea::Margin, BoxEdge::Left), right = box.GetEdge(BoxArea::Margin, BoxEdge::Right);
    if (styled.auto_margin_left && styled.auto_margin_right) {
      box.SetEdge(BoxArea::Margin, BoxEdge::Left, std::max(0.f, remaining / 2));
      box.SetEdge(BoxArea::Margin, BoxEdge::Right, std::max(0.f, remaining / 2));
    } else if (styled.auto_margin_left) {
      box.SetEdge(BoxArea::Margin, BoxEdge::Left, std::max(0.f, remaining - right));
    } else {
      box.SetEdge(BoxArea::Margin, BoxEdge::Right, std::max(0.f, remaining - left));
    }
  }
  Element::LayoutState& layout = e->GetLayoutState();
  layout.kind = e->GetOwnerDocument() == e ? Kind::Document : Kind::Block;
  layout.containing_block = cb;
  layout.margin_position = margin_position;
  layout.offset_parent = offset_parent;
  const Box final_box = FormatBox(e, styled, cb);
  layout.offset = margin_position +
                  Vector2f{final_box.GetEdge(BoxArea::Margin, BoxEdge::Left), final_box.GetEdge(BoxArea::Margin, BoxEdge::Top)} +
                  GetRelativeShift(e, cb);
  layout.boundary = !styled.auto_width && !styled.auto_height && !measuring_;
}

Box Formatter::FormatInlineBlock(Element* e, Vector2f cb) {
  StyledBox styled = BuildBox(e, cb);
  if (MeasureOnly(e, styled, cb)) return styled.box;
  if (styled.auto_width) {
    Vector2f content = styled.box.GetContentSize();
    content.x = ShrinkToFit(e, styled, cb.x);
    styled.box.SetContent(content);
  }
  Element::LayoutState& layout = e->GetLayoutState();
  layout.kind = Kind::InlineBlock;
  layout.containing_block = cb;
  const Box box = FormatBox(e, styled, cb);
  layout.boundary = !styled.auto_width && !styled.auto_height && !measuring_;
  return box;
}

// Lays out e's content inside the box whose content width is decided; the
// height follows the content when it is auto. A vertical scroll bar that the
// overflow calls for narrows the content once; the second pass stands even if
// the content would then fit without it, so the layout always settles.
Box Formatter::FormatBox(Element* e, StyledBox styled, Vector2f cb) {
  Element::LayoutState& layout = e->GetLayoutState();
  const ComputedValues& v = e->GetComputedValues();
  const Box old_box = layout.box;
  layout.dirty = false;
  const bool positioned = v.Position() != Style::Position::Static;
  AbsoluteScope scope{e, {}};
  if (positioned && !measuring_) scopes_.push_back(&scope);

  Box box = styled.box;
  const auto overflow_y = Style::Overflow(v.Get(PropertyId::OverflowY).Keyword());
  const float scrollbar = std::max(0.f, ResolveLengthOr(v.Get(PropertyId::ScrollbarWidth), cb.x, 0));
  layout.scrollbar_width = overflow_y == Style::Overflow::Scroll ? scrollbar : 0;
  ContentExtent content;
  for (int pass = 0; pass < 2; ++pass) {
    Box inner = box;
    inner.SetContent({std::max(0.f, box.GetContentSize().x - layout.scrollbar_width), box.GetContentSize().y});
    content = FormatChildren(e, inner, !styled.auto_height);
    const float height = styled.auto_height ? content.height : box.GetContentSize().y;
    const bool overflows = content.height > height + 0.5f;
    if (pass == 0 && overflow_y == Style::Overflow::Auto && scrollbar > 0 && overflows) {
      layout.scrollbar_width = scrollbar;
      continue;
    }
    break;
  }
  if (styled.auto_height) box.SetContent({box.GetContentSize().x, content.height});
  layout.box = box;
  if (!(old_box == box)) e->DirtyGeometry();

  const Vector2f padding = box.GetSize(BoxArea::Padding);
  const Vector2f client{std::max(0.f, padding.x - layout.scrollbar_width), padding.y};
  const float pad_x = box.GetEdge(BoxArea::Padding, BoxEdge::Left) + box.GetEdge(BoxArea::Padding, BoxEdge::Right);
  const float pad_y = box.GetEdge(BoxArea::Padding, BoxEdge::Top) + box.GetEdge(BoxArea::Padding, BoxEdge::Bottom);
  layout.scroll_size = {std::max(client.x, content.width + pad_x), std::max(client.y, content.height + pad_y)};

  if (positioned && !measuring_) {
    scopes_.pop_back();
    FlushAbsolutes(scope);
    // Absolute boxes inside extend the scrollable area too.
    for (const PendingAbsolute& item : scope.items) {
      const Element::LayoutState& a = item.element->GetLayoutState();
      const Vector2f far = a.offset + a.box.GetSize(BoxArea::Border) - box.GetPosition(BoxArea::Padding);
      layout.scroll_size = {std::max(layout.scroll_size.x, far.x), std::max(layout.scroll_size.y, far.y)};
    }
  }
  layout.scroll_offset = {std::clamp(layout.scroll_offset.x, 0.f, layout.scroll_size.x - client.x),
                          std::clamp(layout.scroll_offset.y, 0.f, layout.scroll_size.y - client.y)};
  // Set last: the absolute boxes above were laid out through here too.
  last_box_baseline_ = BaselineOf(e, box, content);
  return box;
}

std::optional<float> Formatter::BaselineOf(Element* e, const Box& box, const ContentExtent& content) const {
  if (!content.baseline || e->GetComputedValues().ClipsContent()) return std::nullopt;
  return box.GetPosition(BoxArea::Content).y + *content.baseline;
}

Formatter::ContentExtent Formatter::FormatChildren(Element* e, const Box& box, bool definite_height) {
  const Vector2f content_position = box.GetPosition(BoxArea::Content);
  const float width = box.GetContentSize().x;
  const Vector2f child_cb{width, definite_height ? box.GetContentSize().y : -1.f};
  ContentExtent extent;
  if (e->LaysOutOwnContent()) {
    extent.height = e->FormatOwnContent(box, extent.width);
    return extent;
  }
  float y = 0;
  UniquePtr<InlineContainer> container;
  auto open_inline = [&] {
    if (!container) container = std::make_unique<InlineContainer>(e, content_position + Vector2f{0, y}, width);
  };
  auto close_inline = [&] {
    if (!container) return;
    container->Close();
    if (auto baseline = container->GetLastBaseline()) extent.baseline = y + *baseline;
    y += container->GetHeight();
    extent.width = std::max(extent.width, container->GetContentWidth());
    container.reset();
  };
  for (int i = 0; i < e->GetNumChildren(); ++i) {
    Element* child = e->GetChild(i);
    const ComputedValues& v = child->GetComputedValues();
    if (v.Display() == Style::Display::None) {
      MarkNotLaidOut(child);
      continue;
    }
    if (auto* text = dynamic_cast<ElementText*>(child)) {
      open_inline();
      container->AddText(text);
      continue;
    }
    if (IsAbsolute(v)) {
      QueueAbsolute(child, e, content_position + Vector2f{0, y + (container ? container->GetHeight() : 0)});
      continue;
    }
    if (v.Display() == Style::Display::Block) {
      close_inline();
      FormatBlock(child, child_cb, e, content_position + Vector2f{0, y});
      const Box& child_box = child->GetLayoutState().box;
      if (last_box_baseline_) extent.baseline = y + child_box.GetEdge(BoxArea::Margin, BoxEdge::Top) + *last_box_baseline_;
      const Vector2f margin_size = child_box.GetSize(BoxArea::Margin);
      y += margin_size.y;
      extent.width = std::max(extent.width, margin_size.x);
      continue;
    }
    open_inline();
    AddInline(child, *container, e, child_cb, content_position + Vector2f{0, y}, extent);
  }
  close_inline();
  extent.height = y;
  return extent;
}

// --- Inline content ---

void Formatter::AddInline(Element* child, InlineContainer& container, Element* flow_parent, Vector2f cb,
                          Vector2f container_position, ContentExtent& extent) {
  const ComputedValues& v = child->GetComputedValues();
  if (v.Display() == Style::Display::None) {
    MarkNotLaidOut(child);
    return;
  }
  if (auto* text = dynamic_cast<ElementText*>(child)) {
    container.AddText(text);
    return;
  }
  if (IsAbsolute(v)) {
    QueueAbsolute(child, flow_parent, container_position + Vector2f{0, container.GetHeight()});
    return;
  }
  if (v.Display() == Style::Display::Block) {
    AddBlockInInline(child, container, flow_parent, cb, container_position, extent);
    return;
  }
  if (v.Display() == Style::Display::Inline && !child->LaysOutOwnContent()) {
    child->GetLayoutState().dirty = false;
    child->GetLayoutState().boundary = false;
    if (child->GetTagName() == "br") {
      child->GetLayoutState().kind = Kind::Inline;
      child->GetLayoutState().offset_parent = flow_parent;
      container.AddBreak();
      return;
    }
    child->DirtyGeometry();
    container.OpenInlineElement(child, BuildBox(child, cb).box);
    for (int i = 0; i < child->GetNumChildren(); ++i)
      AddInline(child->GetChild(i), container, flow_parent, cb, container_position, extent);
    container.CloseInlineElement();
    return;
  }
  // inline-block: an atomic box on the line, sitting on its last line's baseline.
  const Box box = FormatInlineBlock(child, cb);
  container.AddAtomic(child, box, last_box_baseline_);
}

// A block inside an inline element breaks the inline formatting around it:
// the lines before and after it are as if in anonymous blocks of their own,
// and the block is a sibling of those, as wide as the container.
void Formatter::AddBlockInInline(Element* child, InlineContainer& container, Element* flow_parent, Vector2f cb,
                                 Vector2f container_position, ContentExtent& extent) {
  const float top = container.BeginBlock();
  FormatBlock(child, cb, flow_parent, container_position + Vector2f{0, top});
  const Box& box = child->GetLayoutState().box;
  std::optional<float> baseline;
  if (last_box_baseline_) baseline = box.GetEdge(BoxArea::Margin, BoxEdge::Top) + *last_box_baseline_;
  const Vector2f margin_size = box.GetSize(BoxArea::Margin);
  container.EndBlock(margin_size.y, baseline);
  extent.width = std::max(extent.width, margin_size.x);
}

float Formatter::ShrinkToFit(Element* e, const StyledBox& styled, float available_outer, ContentExtent* measured) {
  Box measure = styled.box;
  measure.SetContent({ContentWidthFor(styled.box, std::max(0.f, available_outer)), styled.box.GetContentSize().y});
  const bool was_measuring = measuring_;
  measuring_ = true;
  const ContentExtent extent = FormatChildren(e, measure, !styled.auto_height);
  measuring_ = was_measuring;
  if (measured) *measured = extent;
  return std::min(measure.GetContentSize().x, extent.width);
}

// While measuring, a box of automatic width is measured once and not laid out
// again, so nested shrink-to-fit boxes cost one pass each rather than doubling
// with every level.
bool Formatter::MeasureOnly(Element* e, StyledBox& styled, Vector2f cb) {
  if (!measuring_ || !styled.auto_width) return false;
  ContentExtent extent;
  const float width = ShrinkToFit(e, styled, cb.x, &extent);
  styled.box.SetContent({width, styled.auto_height ? extent.height : styled.box.GetContentSize().y});
  e->GetLayoutState().box = styled.box;
  last_box_baseline_ = BaselineOf(e, styled.box, extent);
  return true;
}

// --- Absolute boxes ---

void Formatter::QueueAbsolute(Element* e, Element* flow_parent, Vector2f static_position) {
  e->GetLayoutState().kind = Kind::Absolute;
  if (measuring_ || scopes_.empty()) return;
  AbsoluteScope* scope = e->GetComputedValues().Position() == Style::Position::Fixed ? scopes_.front() : scopes_.back();
  scope->items.push_back({e, flow_parent, static_position});
}

void Formatter::FlushAbsolutes(AbsoluteScope& scope) {
  if (!scope.containing) return FlushViewportAbsolutes(scope);
  const Box& box = scope.containing->GetLayoutState().box;
  for (size_t i = 0; i < scope.items.size(); ++i)
    FormatAbsolute(scope.items[i], scope.containing, box.GetPosition(BoxArea::Padding), box.GetSize(BoxArea::Padding));
}

// Boxes placed against the viewport. A fixed box keeps the viewport as its
// offset parent and stays put when the document scrolls; an absolute one is
// offset from its document, so that it scrolls with the document's content
// and extends its scrollable area.
void Formatter::FlushViewportAbsolutes(AbsoluteScope& scope) {
  for (size_t i = 0; i < scope.items.size(); ++i) {
    const PendingAbsolute& item = scope.items[i];
    FormatAbsolute(item, nullptr, {}, viewport_);
    Element* e = item.element;
    ElementDocument* document = e->GetOwnerDocument();
    Element::LayoutState& layout = e->GetLayoutState();
    if (e->GetComputedValues().Position() == Style::Position::Fixed || !document || document == e) continue;
    Element::LayoutState& document_layout = document->GetLayoutState();
    layout.offset_parent = document;
    layout.offset = layout.offset - OffsetFromRoot(document);
    const Vector2f far =
        layout.offset + layout.box.GetSize(BoxArea::Border) - document_layout.box.GetPosition(BoxArea::Padding);
    document_layout.scroll_size = {std::max(document_layout.scroll_size.x, far.x),
                                   std::max(document_layout.scroll_size.y, far.y)};
  }
}

void Formatter::FormatAbsolute(const PendingAbsolute& item, Element* containing, Vector2f origin, Vector2f cb) {
  Element* e = item.element;
  const ComputedValues& v = e->GetComputedValues();
  StyledBox styled = BuildBox(e, cb);
  Box& box = styled.box;
  const auto left = ResolveLength(v.Get(PropertyId::Left), cb.x);
  const auto right = ResolveLength(v.Get(PropertyId::Right), cb.x);
  const auto top = ResolveLength(v.Get(PropertyId::Top), cb.y);
  const auto bottom = ResolveLength(v.Get(PropertyId::Bottom), cb.y);

  Vector2f static_position = item.static_position;
  if (item.flow_parent) static_position = static_position + OffsetFromRoot(item.flow_parent);
  if (containing) static_position = static_position - OffsetFromRoot(containing);
  static_position = static_position - origin;

  Vector2f content = box.GetContentSize();
  if (styled.auto_width) {
    if (left && right) {
      content.x = ContentWidthFor(box, cb.x - *left - *right);
    } else {
      box.SetContent(content);
      content.x = ShrinkToFit(e, styled, cb.x - left.value_or(0) - right.value_or(0));
    }
    styled.auto_width = !(left && right);
  }
  if (styled.auto_height && top && bottom) {
    const float vertical = box.GetCumulativeEdge(BoxArea::Margin, BoxEdge::Top) +
                           box.GetCumulativeEdge(BoxArea::Margin, BoxEdge::Bottom);
    content.y = std::max(0.f, cb.y - *top - *bottom - vertical);
    styled.auto_height = false;
  }
  box.SetContent(content);

  Element::LayoutState& layout = e->GetLayoutState();
  layout.kind = Kind::Absolute;
  layout.containing_block = cb;
  layout.static_parent = item.flow_parent;
  layout.static_position = item.static_position;
  layout.offset_parent = containing;
  layout.viewport_containing = !containing;
  const Box final_box = FormatBox(e, styled, cb);
  const Vector2f margin_size = final_box.GetSize(BoxArea::Margin);
  const float x = left ? *left : right ? cb.x - *right - margin_size.x : static_position.x;
  const float y = top ? *top : bottom ? cb.y - *bottom - margin_size.y : static_position.y;
  layout.offset = origin + Vector2f{x + final_box.GetEdge(BoxArea::Margin, BoxEdge::Left),
                                    y + final_box.GetEdge(BoxArea::Margin, BoxEdge::Top)};
  layout.boundary = !styled.auto_width && !styled.auto_height;
}

// --- Entry ---

void Formatter::FormatDocument(ElementDocument* document) {
  const ComputedValues& v = document->GetComputedValues();
  if (v.Display() == Style::Display::None) {
    MarkNotLaidOut(document);
    return;
  }
  AbsoluteScope viewport{nullptr, {}};
  scopes_.push_back(&viewport);
  if (IsAbsolute(v)) {
    FormatAbsolute({document, nullptr, {}}, nullptr, {}, viewport_);
    document->GetLayoutState().kind = Kind::Document;
  } else {
    FormatBlock(document, viewport_, nullptr, {});
  }
  scopes_.pop_back();
  FlushAbsolutes(viewport);
}

void Formatter::Relayout(Element* boundary) {
  Element::LayoutState& layout = boundary->GetLayoutState();
  // Absolute boxes inside whose containing block lies outside wait for it here.
  AbsoluteScope viewport{nullptr, {}};
  scopes_.push_back(&viewport);
  Element* containing = PositionedAncestor(boundary);
  AbsoluteScope outer{containing, {}};
  if (containing) scopes_.push_back(&outer);
  switch (layout.kind) {
    case Kind::Block: FormatBlock(boundary, layout.containing_block, layout.offset_parent, layout.margin_position); break;
    case Kind::InlineBlock: {
      const Vector2f offset = layout.offset;
      FormatInlineBlock(boundary, layout.containing_block);
      layout.offset = offset;
      break;
    }
    case Kind::Absolute: {
      if (layout.viewport_containing) {
        viewport.items.push_back({boundary, layout.static_parent, layout.static_position});
        break;
      }
      Element* parent = layout.offset_parent;
      const Box& box = parent->GetLayoutState().box;
      FormatAbsolute({boundary, layout.static_parent, layout.static_position}, parent, box.GetPosition(BoxArea::Padding),
                     box.GetSize(BoxArea::Padding));
      break;
    }
    default: break;
  }
  if (containing) {
    scopes_.pop_back();
    FlushAbsolutes(outer);
  }
  scopes_.pop_back();
  FlushAbsolutes(viewport);
}

// Lays out each dirty element from the top down; a relayout covers every
// dirty element below it.
void RelayoutDirty(Formatter& formatter, Element* e) {
  Element::LayoutState& layout = e->GetLayoutState();
  if (layout.dirty) {
    layout.dirty = false;
    if (layout.kind != Kind::None && layout.boundary) {
      formatter.Relayout(e);
      return;
    }
  }
  for (int i = 0; i < e->GetNumChildren(); ++i) RelayoutDirty(formatter, e->GetChild(i));
}

}  // namespace

namespace LayoutEngine {

void UpdateDocument(ElementDocument& document, Vector2f viewport, bool full) {
  Formatter formatter(viewport);
  Element::LayoutState& layout = document.GetLayoutState();
  if (full || layout.dirty || layout.kind == Kind::None) {
    formatter.FormatDocument(&document);
    return;
  }
  RelayoutDirty(formatter, &document);
}

}  // namespace LayoutEngine
}  // namespace Rml
