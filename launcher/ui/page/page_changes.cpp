// Whether the page looks different from the last time it was asked: what the
// frame needs to know before it draws an idle window again. The painted
// elements are compared with the last look (which ones, in which order, at
// which place, visible or not); an element whose geometry is to be made
// again, a transition under way and the page's own animations (the tab
// underline's glide, the splash's cross-fade) count as changes.
#include <vector>

#include "launcher/ui/page/launcher_page.h"
#include "launcher/ui/page/page_state.h"
#include "rml/element_geometry.h"
#include "rml/property.h"

namespace ivn::page {

namespace {

struct Painted {
  const Rml::Element* element;
  Rml::Vector2f offset;
  bool visible;
  bool operator==(const Painted& o) const {
    return element == o.element && offset.x == o.offset.x && offset.y == o.offset.y && visible == o.visible;
  }
};

std::vector<Painted> LastLook;  // the painted elements as of the last check
std::vector<Painted> Look;      // this check's, kept to spare the allocation

// Appends the document's painted elements; true when one of them draws anew.
bool LookAt(Rml::ElementDocument& document) {
  bool pending = false;
  for (const Rml::ElementDocument::PaintEntry& entry : document.GetPaintOrder()) {
    Rml::Element* e = entry.element;
    const bool laid_out = e->GetLayoutState().kind != Rml::Element::LayoutState::Kind::None;
    const bool visible =
        laid_out && Rml::Style::Visibility(e->GetComputedValues().Get(Rml::PropertyId::Visibility).Keyword()) ==
                        Rml::Style::Visibility::Visible;
    Look.push_back({e, e->ComputeAbsoluteOffset(Rml::BoxArea::Border), visible});
    if (!e->GetTransitions().empty()) pending = true;
    if (visible && (e->IsGeometryDirty() || e->GetGeometry().IsTextStale())) pending = true;
  }
  return pending;
}

}  // namespace

bool uiPageChanged() {
  PageState& p = Page();
  if (!p.context) return true;
  Look.clear();
  bool changed = p.underlineAnimating || p.fadePhase != 0;
  for (int i = 0; i < p.context->GetNumDocuments(); ++i) {
    Rml::ElementDocument* document = p.context->GetDocument(i);
    if (document && document->IsShown() && LookAt(*document)) changed = true;
  }
  if (Look != LastLook) changed = true;
  LastLook.swap(Look);
  return changed;
}

}  // namespace ivn::page
