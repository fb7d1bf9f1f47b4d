// --- Hit testing --- front document first, its paint order from the top
// --- Hover --- the hover chain, mouseover/mouseout, the cursor
// --- Buttons --- the active chain, focus on press, double click, click on release
// --- Wheel --- the nearest scrollable ancestor
#include "rml/context.h"

#include "rml/core.h"
#include "rml/element_document.h"
#include "rml/system_interface.h"
#include "rml/transform.h"

#include <algorithm>
#include <cmath>

namespace Rml {
namespace {

// Whether the point lies inside the padding box of clip and of every clipping ancestor above it.
bool InsideClips(Element* clip, Vector2f point) {
  for (Element* c = clip; c && c->GetTagName() != "#root"; c = c->GetParentNode()) {
    if (!c->GetComputedValues().ClipsContent()) continue;
    const Vector2f origin = c->GetAbsoluteOffset(BoxArea::Padding);
    if (!Rectanglef{origin, origin + c->GetBox().GetSize(BoxArea::Padding)}.Contains(point)) return false;
  }
  return true;
}

// Displayed (it and every ancestor), visible, and not passing the pointer on.
bool TakesPointer(Element* e) {
  const ComputedValues& v = e->GetComputedValues();
  return v.PointerEvents() != Style::PointerEvents::None &&
         Style::Visibility(v.Get(PropertyId::Visibility).Keyword()) == Style::Visibility::Visible &&
         !e->IsDisplayNone();
}

bool IsFocusable(Element* e) {
  const String& tag = e->GetTagName();
  return e->GetComputedValues().TabIndex() >= 0 || tag == "input" || tag == "textarea" || tag == "select" ||
         tag == "button";
}

void SetChain(Vector<ObserverPtr<Element>>& chain, Element* leaf, const char* pseudo_class) {
  for (const ObserverPtr<Element>& e : chain)
    if (Element* alive = e.get()) alive->SetPseudoClass(pseudo_class, false);
  chain.clear();
  for (Element* e = leaf; e && e->GetTagName() != "#root"; e = e->GetParentNode()) {
    e->SetPseudoClass(pseudo_class, true);
    chain.push_back(e->GetObserverPtr());
  }
}

}  // namespace

// --- Hit testing ---

Element* Context::GetElementAtPoint(Vector2f point) {
  const ElementDocument* modal = ShownModalDocument();
  for (int d = GetNumDocuments(); d-- > 0;) {
    ElementDocument* document = GetDocument(d);
    if (!document->IsShown()) continue;
    const Vector<ElementDocument::PaintEntry>& order = document->GetPaintOrder();
    for (size_t i = order.size(); i-- > 0;) {
      Element* e = order[i].element;
      if (dynamic_cast<ElementText*>(e) || !TakesPointer(e)) continue;
      Vector2f local = point;  // the point where the element's untransformed box would be
      Matrix4f transform, inverse;
      if (document->HasTransforms() && e->GetEffectiveTransform(transform)) {
        if (!InvertAffine(transform, inverse)) continue;
        local = TransformPoint(inverse, point);
      }
      if (!e->IsPointWithinElement(local) || !InsideClips(order[i].clip, local)) continue;
      return e;
    }
    if (document == modal) break;  // a modal document takes the pointer from those behind it
  }
  return nullptr;
}

// --- Hover ---

Dictionary Context::MouseParameters(int button, int key_modifier_state) const {
  return {{"mouse_x", mouse_position_.x},
          {"mouse_y", mouse_position_.y},
          {"button", button},
          {"ctrl_key", (key_modifier_state & Input::KM_CTRL) ? 1 : 0},
          {"shift_key", (key_modifier_state & Input::KM_SHIFT) ? 1 : 0},
          {"alt_key", (key_modifier_state & Input::KM_ALT) ? 1 : 0}};
}

void Context::UpdateHover(int key_modifier_state) {
  Element* old_hover = hover_.get();
  Element* new_hover = GetElementAtPoint({float(mouse_position_.x), float(mouse_position_.y)});
  if (new_hover != old_hover) {
    SetChain(hover_chain_, new_hover, "hover");
    hover_ = new_hover ? new_hover->GetObserverPtr() : ObserverPtr<Element>();
    const Dictionary parameters = MouseParameters(0, key_modifier_state);
    if (old_hover && old_hover->GetOwnerDocument()) old_hover->DispatchEvent("mouseout", parameters);
    if (Element* hover = hover_.get()) hover->DispatchEvent("mouseover", parameters);
  }
  Element* hover = hover_.get();
  const String cursor = hover ? hover->GetComputedValues().Cursor() : String();
  if (cursor != cursor_) {
    cursor_ = cursor;
    if (SystemInterface* system = GetSystemInterface()) system->SetMouseCursor(cursor_);
  }
}

bool Context::ProcessMouseMove(int x, int y, int key_modifier_state) {
  const bool moved = Vector2i{x, y} != mouse_position_;
  mouse_position_ = {x, y};
  UpdateHover(key_modifier_state);
  Element* hover = hover_.get();
  if (hover && moved) hover->DispatchEvent("mousemove", MouseParameters(0, key_modifier_state));
  return hover_.get() == nullptr;
}

// --- Buttons ---

// A press pairs with the one before it when both hit the same element with
// the same button close enough in time and place; a pair is not the first
// half of another.
bool Context::IsDoubleClick(Element* pressed, int button_index) {
  SystemInterface* system = GetSystemInterface();
  const double now = system ? system->GetElapsedTime() : 0;
  const LastPress last = last_press_;
  last_press_ = {pressed ? pressed->GetObserverPtr() : ObserverPtr<Element>(), button_index, now, mouse_position_};
  if (!system || !pressed || last.element.get() != pressed || last.button != button_index) return false;
  const double interval = now - last.time;
  if (!(interval >= 0 && interval <= system->GetDoubleClickTime())) return false;
  const float dx = float(mouse_position_.x - last.position.x), dy = float(mouse_position_.y - last.position.y);
  const float reach = system->GetDoubleClickDistance() * dp_ratio_;
  if (dx * dx + dy * dy > reach * reach) return false;
  last_press_ = {};
  return true;
}

// Buttons and the wheel hit-test again where the pointer is: what was under it
// at its last move may have been hidden or moved since.
bool Context::ProcessMouseButtonDown(int button_index, int key_modifier_state) {
  UpdateHover(key_modifier_state);
  Element* hover = hover_.get();
  const bool double_click = IsDoubleClick(hover, button_index);
  if (!hover) {
    if (button_index == 0) active_ = {};
    return true;
  }
  ObserverPtr<Element> target = hover->GetObserverPtr();
  if (button_index == 0) {
    active_ = target;
    SetChain(active_chain_, hover, "active");
  }
  hover->DispatchEvent("mousedown", MouseParameters(button_index, key_modifier_state));
  if (button_index == 0) {
    for (Element* e = target.get(); e && e->GetTagName() != "#root"; e = e->GetParentNode()) {
      if (!IsFocusable(e)) continue;
      e->Focus();
      break;
    }
  }
  // After the press's own events, so a field has placed its cursor first.
  if (Element* pressed = target.get(); double_click && pressed && pressed->GetOwnerDocument())
    pressed->DispatchEvent("dblclick", MouseParameters(button_index, key_modifier_state));
  return false;
}

bool Context::ProcessMouseButtonUp(int button_index, int key_modifier_state) {
  UpdateHover(key_modifier_state);
  Element* hover = hover_.get();
  ObserverPtr<Element> release = hover ? hover->GetObserverPtr() : ObserverPtr<Element>();
  if (hover) hover->DispatchEvent("mouseup", MouseParameters(button_index, key_modifier_state));
  if (button_index != 0) return release.get() == nullptr;
  SetChain(active_chain_, nullptr, "active");
  Element* press = active_.get();
  active_ = {};
  // The click goes to the deepest element under the pointer at both press and release.
  for (Element* a = press; a && release.get(); a = a->GetParentNode()) {
    bool common = false;
    for (Element* b = release.get(); b && !common; b = b->GetParentNode()) common = a == b;
    if (!common) continue;
    if (a->GetTagName() != "#root" && a->GetOwnerDocument())
      a->DispatchEvent("click", MouseParameters(0, key_modifier_state));
    break;
  }
  return release.get() == nullptr;
}

// --- Wheel ---

bool Context::ProcessMouseWheel(float wheel_delta, int key_modifier_state) {
  UpdateHover(key_modifier_state);
  Element* hover = hover_.get();
  if (!hover) return true;
  if (!std::isfinite(wheel_delta) || wheel_delta == 0) return false;
  ObserverPtr<Element> target = hover->GetObserverPtr();
  Dictionary parameters = MouseParameters(0, key_modifier_state);
  parameters["wheel_delta"] = wheel_delta;
  if (!hover->DispatchEvent("mousescroll", parameters)) return false;
  for (Element* e = target.get(); e && e->GetTagName() != "#root"; e = e->GetParentNode()) {
    const auto overflow = Style::Overflow(e->GetComputedValues().Get(PropertyId::OverflowY).Keyword());
    if (overflow != Style::Overflow::Auto && overflow != Style::Overflow::Scroll) continue;
    if (e->GetScrollHeight() <= e->GetClientHeight()) continue;
    // The nearest box that can scroll takes the wheel, and stops at its ends.
    const float before = e->GetScrollTop();
    e->SetScrollTop(before + wheel_delta * kWheelStepDp * dp_ratio_);
    // What lies under the pointer moved with the content.
    if (e->GetScrollTop() != before) UpdateHover(key_modifier_state);
    break;
  }
  return false;
}

}  // namespace Rml
