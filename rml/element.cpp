// --- Tree --- children, lookups, attachment to documents
// --- Classes, pseudo-classes and attributes ---
// --- Style --- inline declarations, the cascade, computed values
// --- Content --- inner RML in both directions
// --- Events and focus ---
#include "rml/element.h"

#include "rml/context.h"
#include "rml/core.h"
#include "rml/element_document.h"
#include "rml/element_geometry.h"
#include "rml/event.h"
#include "rml/event_dispatcher.h"
#include "rml/event_listener.h"
#include "rml/log.h"
#include "rml/rml_reader.h"
#include "rml/string_utilities.h"
#include "rml/style_sheet.h"
#include "rml/system_interface.h"
#include "rml/transform.h"

#include <algorithm>
#include <cmath>

namespace Rml {

// Keeps a tree of elements and turns their tags, classes, attributes and declarations into
// computed styles, then marks what layout and drawing must redo. Changes do little work at once:
// they set dirty flags up the tree, and a later query brings styles or layout up to date. Styling
// runs from the root down, because a child inherits from its parent's finished values. A style
// pass starts transitions before it compares old values with new, and that comparison picks
// between relayout, new geometry and a new paint order. Layout queries go through the owner
// document, so a detached element answers from its last layout.
void ElementDeleter::operator()(Element* element) const {
  // The owning pointer has already let go here, so during a dispatch the element is handed to the
  // dispatcher instead of being destroyed under running listeners.
  if (EventDispatcher::IsDispatching()) {
    EventDispatcher::DeferDelete(element);
    return;
  }
  delete element;
}

// The tag is held in lower case, and later comparisons against it are exact.
Element::Element(const String& tag) : tag_(StringUtilities::ToLower(tag)) {}

Element::~Element() {
  // A listener may have been destroyed before the element; its observer then yields null and there
  // is nobody to notify.
  for (ListenerEntry& entry : listeners_)
    if (EventListener* listener = entry.observer.get()) listener->OnDetach(this);
  listeners_.clear();
  // The deleter may defer the children while a dispatch runs, so they can outlive this element;
  // clearing the link keeps them from walking up into freed memory.
  for (ElementPtr& child : children_) child->parent_ = nullptr;
  geometry_.reset();
}

void Element::SetId(const String& id) { SetAttribute("id", id); }

// --- Tree ---

Element* Element::GetChild(int index) const {
  return index >= 0 && index < int(children_.size()) ? children_[size_t(index)].get() : nullptr;
}

Element* Element::AppendChild(ElementPtr child) { return InsertBefore(std::move(child), nullptr); }

// Takes ownership and attaches the child in a fixed order: list, parent link, owner document, then
// dirty flags. A null child is refused with null. An adjacent element that is not found leaves the
// search at the end of the list, which makes the call an append.
Element* Element::InsertBefore(ElementPtr child, Element* adjacent) {
  if (!child) return nullptr;
  if (child->parent_) {
    Log::Message(Log::LT_ERROR, "An element that has a parent cannot be added to another one");
    return nullptr;
  }
  Element* raw = child.get();
  auto at = adjacent ? std::find_if(children_.begin(), children_.end(),
                                    [&](const ElementPtr& c) { return c.get() == adjacent; })
                    : children_.end();
  children_.insert(at, std::move(child));
  raw->parent_ = this;
  raw->SetOwnerDocumentRecursive(owner_document_);
  // Must follow the parent link, since it marks the ancestors through it. The subtree was last
  // styled without this parent, so its inherited values and matched rules may no longer hold.
  raw->DirtyStyle();
  DirtyLayout();
  return raw;
}

// Hands ownership to the caller; dropping the result destroys the child, or defers that during a
// dispatch.
ElementPtr Element::RemoveChild(Element* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  ElementPtr removed = std::move(*it);
  children_.erase(it);
  removed->parent_ = nullptr;
  // The old document is read before the subtree's owner is cleared and then passed on, because the
  // element can no longer reach its context by itself. The notice is sent for the top of the
  // removed subtree only, not for its descendants.
  if (ElementDocument* document = removed->owner_document_) {
    removed->SetOwnerDocumentRecursive(nullptr);
    removed->OnDetachFromDocument(document);
  }
  removed->DirtyStyle();
  removed->ReleaseGeometry();
  DirtyStyle();  // structural selectors and inherited values of the siblings stay right
  DirtyLayout();
  return removed;
}

void Element::OnDetachFromDocument(ElementDocument* old_document) {
  if (Context* context = old_document->GetContext()) context->OnElementDetached(this);
}

// The index counts places after the child has been taken out. With children A B C D, moving A to 2
// first leaves B C D and then gives B C A D. Indices out of range are clamped, so a large one
// means last and a negative one first.
void Element::MoveChild(Element* child, int new_index) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == child; });
  if (it == children_.end()) return;
  ElementPtr moving = std::move(*it);
  children_.erase(it);
  new_index = std::clamp(new_index, 0, int(children_.size()));
  children_.insert(children_.begin() + new_index, std::move(moving));
  if (is_document_ || tag_ == "#root") {
    // Documents change z-order only.
    if (ElementDocument* document = child->GetOwnerDocument()) document->DirtyPaintOrder();
    return;
  }
  DirtyLayout();
}

// Stops at an element that already has this owner, taking its subtree to agree, and at a document,
// which keeps itself as owner. A new path that sets the owner of a single node would break the
// first shortcut.
void Element::SetOwnerDocumentRecursive(ElementDocument* document) {
  if (owner_document_ == document || is_document_) return;
  owner_document_ = document;
  for (ElementPtr& child : children_) child->SetOwnerDocumentRecursive(document);
}

// Searches depth first in document order and returns the first match, leaving this element itself
// out. An empty id is refused because elements without an id store an empty one and would match.
Element* Element::GetElementById(const String& id) {
  if (id.empty()) return nullptr;
  for (ElementPtr& child : children_) {
    if (child->id_ == id) return child.get();
    if (Element* found = child->GetElementById(id)) return found;
  }
  return nullptr;
}

// Appends matches in document order without clearing the list. Stored tags are lower case and the
// comparison is exact, so pass the name in lower case.
void Element::GetElementsByTagName(ElementList& out, const String& tag) {
  for (ElementPtr& child : children_) {
    if (child->tag_ == tag) out.push_back(child.get());
    child->GetElementsByTagName(out, tag);
  }
}

void Element::GetElementsByClassName(ElementList& out, const String& class_name) {
  for (ElementPtr& child : children_) {
    if (child->IsClassSet(class_name)) out.push_back(child.get());
    child->GetElementsByClassName(out, class_name);
  }
}

Context* Element::GetContext() const { return owner_document_ ? owner_document_->GetContext() : nullptr; }

// --- Classes, pseudo-classes and attributes ---

namespace {

bool Contains(const StringList& list, const String& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Adds or removes name; true when the list changed.
bool Toggle(StringList& list, const String& name, bool activate) {
  auto it = std::find(list.begin(), list.end(), name);
  // The name's presence already equals the wanted state, so there is nothing to do. Callers rely
  // on the false result to avoid a needless restyle.
  if (activate == (it != list.end())) return false;
  if (activate)
    list.push_back(name);
  else
    list.erase(it);
  return true;
}

String Join(const StringList& list) {
  String out;
  for (const String& s : list) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace

void Element::SetClass(const String& class_name, bool activate) {
  if (class_name.empty() || !Toggle(classes_, class_name, activate)) return;
  // The attribute text is rebuilt from the list so that GetRML and attribute lookups agree with
  // the classes.
  attributes_["class"] = Join(classes_);
  DirtyStyle();
}

bool Element::IsClassSet(const String& class_name) const { return Contains(classes_, class_name); }

void Element::SetClassNames(const String& class_names) { SetAttribute("class", class_names); }

String Element::GetClassNames() const { return Join(classes_); }

void Element::SetPseudoClass(const String& pseudo_class, bool activate) {
  if (!pseudo_class.empty() && Toggle(pseudo_classes_, pseudo_class, activate)) DirtyStyle();
}

bool Element::IsPseudoClassSet(const String& pseudo_class) const { return Contains(pseudo_classes_, pseudo_class); }

// Stores the text, then updates the state derived from it. Attributes other than the four named
// here do not mark the style dirty.
void Element::SetAttribute(const String& name, const String& value) {
  attributes_[name] = value;
  if (name == "id") {
    id_ = value;
    DirtyStyle();
  } else if (name == "class") {
    // Tabs and line breaks become spaces so that one separator is enough, and repeated names are
    // dropped. The value "a b a" gives the classes a and b, and the stored attribute becomes "a
    // b".
    String spaced = value;
    for (char& c : spaced)
      if (StringUtilities::IsWhitespace(c)) c = ' ';
    classes_.clear();
    for (const String& c : StringUtilities::ExpandString(spaced, ' '))
      if (!Contains(classes_, c)) classes_.push_back(c);
    attributes_[name] = Join(classes_);
    DirtyStyle();
  } else if (name == "style") {
    SetInlineStyle(value);
  } else if (name == "dir") {
    // The attribute is read again in CollectSpecified, where it acts as the weakest declaration of
    // the direction.
    DirtyStyle();
  }
}

// Clears the state that SetAttribute derived from the name. Removing an absent attribute does not
// cause a restyle.
void Element::RemoveAttribute(const String& name) {
  if (!attributes_.erase(name)) return;
  if (name == "id") id_.clear();
  if (name == "class") classes_.clear();
  if (name == "style") inline_properties_.clear();
  DirtyStyle();
}

// --- Style ---

void Element::SetInlineStyle(const String& style) {
  PropertyList parsed;
  ParseDeclarationBlock(style, parsed, "style of <" + tag_ + (id_.empty() ? "" : " id=" + id_) + ">", 1);
  inline_properties_.clear();
  for (auto& [id, value] : parsed) SetProperty(id, value);
  // Needed when the new text yields no declarations: clearing the old ones alone marks nothing
  // dirty.
  DirtyStyle();
}

// One declaration may parse into several properties, each stored under its own id. Parsing
// finishes before anything is stored, so a bad value leaves the earlier declarations in place.
bool Element::SetProperty(const String& name, const String& value) {
  PropertyList parsed;
  String error;
  if (!ParsePropertyDeclaration(StringUtilities::ToLower(name), value, parsed, &error)) {
    Log::Message(Log::LT_WARNING, "SetProperty on <%s>: %s in '%s: %s'", tag_.c_str(), error.c_str(), name.c_str(),
                 value.c_str());
    return false;
  }
  for (auto& [id, property] : parsed) SetProperty(id, property);
  return true;
}

// Overwrites an existing entry in place, which keeps the list at one entry per id. Infinity and
// NaN are refused here, before they can reach style and layout arithmetic.
bool Element::SetProperty(PropertyId id, const Property& value) {
  if (!std::isfinite(value.number)) {
    Log::Message(Log::LT_WARNING, "SetProperty on <%s>: %s is not a finite number; ignored", tag_.c_str(),
                 GetPropertyName(id));
    return false;
  }
  auto it = std::find_if(inline_properties_.begin(), inline_properties_.end(),
                         [&](const auto& entry) { return entry.first == id; });
  if (it != inline_properties_.end())
    it->second = value;
  else
    inline_properties_.emplace_back(id, value);
  DirtyStyle();
  return true;
}

// Expands the name into the ids it stands for and removes each; a name that does not expand is
// ignored.
void Element::RemoveProperty(const String& name) {
  Vector<PropertyId> ids;
  if (!ExpandPropertyName(StringUtilities::ToLower(name), ids)) return;
  for (PropertyId id : ids) RemoveProperty(id);
}

void Element::RemoveProperty(PropertyId id) {
  auto it = std::find_if(inline_properties_.begin(), inline_properties_.end(),
                         [&](const auto& entry) { return entry.first == id; });
  if (it == inline_properties_.end()) return;
  inline_properties_.erase(it);
  DirtyStyle();
}

const Property* Element::GetLocalProperty(PropertyId id) const {
  for (const auto& [pid, value] : inline_properties_)
    if (pid == id) return &value;
  return nullptr;
}

// Brings the style up to date first. The pointer leads into computed values, so do not keep it
// across a style change.
const Property* Element::GetProperty(const String& name) {
  auto id = FindPropertyId(StringUtilities::ToLower(name));
  return id ? &GetComputedValues().Get(*id) : nullptr;
}

namespace {
// Raised by every style change anywhere: an element that has seen the current
// value knows its computed values are fresh without walking to its root.
uint64_t style_epoch = 1;
}  // namespace

// An equal epoch means no style has been dirtied since this element last asked. Otherwise the walk
// goes to the root, because a dirty ancestor affects this element too, and the whole dirty part of
// the tree is updated. Elements start at epoch 0 and the counter at 1, so a new element takes the
// long way once.
const ComputedValues& Element::GetComputedValues() {
  if (style_epoch_ == style_epoch) return computed_;
  Element* top = this;
  while (top->parent_) top = top->parent_;
  if (top->style_dirty_ || top->child_style_dirty_) top->UpdateStyle(false);
  style_epoch_ = style_epoch;
  return computed_;
}

bool Element::IsDisplayNone() {
  for (Element* e = this; e; e = e->parent_)
    if (e->GetComputedValues().Display() == Style::Display::None) return true;
  return false;
}

void Element::DirtyStyle() {
  ++style_epoch;
  style_dirty_ = true;
  DirtyAncestorsChildStyle();
}

// Stops at the first ancestor already marked, relying on the rule that a marked element has marked
// ancestors. Clearing a flag without updating the subtree below it would break that rule and leave
// elements with stale style.
void Element::DirtyAncestorsChildStyle() {
  for (Element* p = parent_; p && !p->child_style_dirty_; p = p->parent_) p->child_style_dirty_ = true;
}

float Element::GetDpRatio() const {
  const Context* context = GetContext();
  return context ? context->GetDensityIndependentPixelRatio() : 1.f;
}

// Recomputes this element if it is dirty or forced, then descends. A recomputed element forces its
// children, since they inherit its values and their rules may depend on it; otherwise only
// branches with a dirty flag are entered.
void Element::UpdateStyle(bool force) {
  const bool recompute = force || style_dirty_;
  if (recompute) {
    const ComputedValues old_values = computed_;
    if (tag_ == "#text")
      InheritTextStyle();
    else
      ComputeStyle();
    // Must come before the comparison below. A property that starts to move is put back to its
    // shown value, so a colour going from red to blue counts as unchanged here, and
    // UpdateTransitions moves it later.
    StartTransitions(old_values);
    OnComputedValuesChanged(old_values);
    computed_.Compact();
    style_computed_ = true;
  }
  if (recompute || child_style_dirty_) {
    for (ElementPtr& child : children_)
      if (recompute || child->style_dirty_ || child->child_style_dirty_) child->UpdateStyle(recompute);
  }
  style_dirty_ = false;
  child_style_dirty_ = false;
}

// Text has no style of its own: what it inherits, and the initial values it
// was made with for the rest.
void Element::InheritTextStyle() {
  for (size_t i = 0; i < kNumProperties; ++i) {
    const auto id = PropertyId(i);
    if (GetPropertyDefinition(id).inherited)
      computed_.Set(id, parent_ ? parent_->computed_.Get(id) : GetInitialValue(id));
  }
}

// The winning declaration of each property, lowest first: the dir attribute,
// the matching rules in cascade order, the inline declarations.
void Element::CollectSpecified(std::array<const Property*, kNumProperties>& specified) {
  static const Property kDirections[] = {*ParsePropertyValue(PropertyId::Direction, "auto"),
                                         *ParsePropertyValue(PropertyId::Direction, "ltr"),
                                         *ParsePropertyValue(PropertyId::Direction, "rtl")};
  if (auto dir = attributes_.find("dir"); dir != attributes_.end()) {
    for (const Property& p : kDirections)
      if (p.text == dir->second) specified[size_t(PropertyId::Direction)] = &p;
  }
  if (const StyleSheet* sheet = owner_document_ ? owner_document_->GetStyleSheet() : nullptr) {
    static Vector<const StyleRule*> rules;  // scratch, reused: styling runs on one thread
    sheet->GetMatchingRules(*this, rules, &ancestor_filter_);
    for (const StyleRule* rule : rules)
      for (const auto& [id, value] : rule->properties) specified[size_t(id)] = &value;
  }
  for (const auto& [id, value] : inline_properties_) specified[size_t(id)] = &value;
}

void Element::ComputeStyle() {
  // The filter is the parent's own plus the parent itself, so it covers the whole chain without
  // walking it. It has to be ready before the rules are matched.
  ancestor_filter_ = AncestorFilter();
  if (parent_) {
    ancestor_filter_ = parent_->ancestor_filter_;
    ancestor_filter_.AddElement(*parent_);
  }
  std::array<const Property*, kNumProperties> specified{};
  CollectSpecified(specified);

  const ComputedValues* parent = parent_ ? &parent_->computed_ : nullptr;
  const float dp_ratio = GetDpRatio();
  float font_size = 0;
  auto resolve = [&](PropertyId id) {
    const Property* value = specified[size_t(id)];
    // Records whether a declaration was found, even when the value is then inherited or initial.
    computed_.SetSpecified(id, value != nullptr);
    if (!value && parent && GetPropertyDefinition(id).inherited) {
      computed_.Set(id, parent->Get(id));
      return;
    }
    computed_.Set(id, ResolveProperty(id, value ? *value : GetInitialValue(id), parent, font_size, dp_ratio));
  };
  resolve(PropertyId::FontSize);  // em lengths of every other property depend on it
  font_size = computed_.FontSize();
  // Written as a negated range so that NaN, which fails both comparisons, is caught as well. NaN
  // and infinity become 0, -5 becomes 0, and a finite size above the limit becomes kMaxFontSize.
  if (!(font_size >= 0 && font_size <= kMaxFontSize)) {
    font_size = std::clamp(std::isfinite(font_size) ? font_size : 0.f, 0.f, kMaxFontSize);
    computed_.Set(PropertyId::FontSize, Property::Number(font_size, Unit::Px));
  }
  for (size_t i = 0; i < kNumProperties; ++i)
    if (PropertyId(i) != PropertyId::FontSize) resolve(PropertyId(i));
}

// Which kind of work a changed property calls for.
void Element::OnComputedValuesChanged(const ComputedValues& old_values) {
  bool layout = false, geometry = false, descendants = false, paint_order = false;
  for (size_t i = 0; i < kNumProperties; ++i) {
    const auto id = PropertyId(i);
    if (old_values.Get(id) == computed_.Get(id)) continue;
    switch (id) {
      case PropertyId::Color:
      case PropertyId::BackgroundColor:
      case PropertyId::BorderTopColor:
      case PropertyId::BorderRightColor:
      case PropertyId::BorderBottomColor:
      case PropertyId::BorderLeftColor:
      case PropertyId::Decorator:
      case PropertyId::FontEffect: geometry = true; break;
      // Descendants get new geometry too, although their own opacity values have not changed.
      case PropertyId::Opacity: geometry = descendants = true; break;
      case PropertyId::ZIndex:
      case PropertyId::Visibility:
      case PropertyId::Transform: paint_order = true; break;
      case PropertyId::Cursor:
      case PropertyId::PointerEvents:
      case PropertyId::Transition:
      case PropertyId::TabIndex: break;
      // A property not listed above counts as affecting layout, so a newly added one costs extra
      // work until it is sorted but does not leave a stale layout.
      default: layout = true;
    }
  }
  if (layout) {
    if (auto* text = dynamic_cast<ElementText*>(this)) text->OnStyleChanged();
    // The element's own box may change: its parent lays it out again.
    (parent_ && !is_document_ ? parent_ : this)->DirtyLayout();
  }
  if (geometry || layout) DirtyGeometry(descendants);
  if ((paint_order || layout) && owner_document_) owner_document_->DirtyPaintOrder();
}

// --- Layout and geometry ---

void Element::DirtyLayout() {
  Element* e = this;
  while (!e->layout_.boundary && !e->is_document_ && e->parent_ && e->parent_->tag_ != "#root") e = e->parent_;
  e->layout_.dirty = true;
  if (owner_document_) owner_document_->SetLayoutPending();
}

void Element::DirtyGeometry(bool descendants) {
  geometry_dirty_ = true;
  if (!descendants) return;
  for (ElementPtr& child : children_) child->DirtyGeometry(true);
}

ElementGeometry& Element::GetGeometry() {
  if (!geometry_) geometry_ = std::make_unique<ElementGeometry>();
  return *geometry_;
}

// Frees the resources but keeps the geometry object, and marks it dirty so that it is generated
// again if the element is drawn later.
void Element::ReleaseGeometry() {
  if (geometry_) geometry_->Release();
  geometry_dirty_ = true;
  for (ElementPtr& child : children_) child->ReleaseGeometry();
}

// Without a document or context nothing is laid out, and the queries below return the last stored
// values.
void Element::EnsureLayout() {
  if (owner_document_ && owner_document_->GetContext()) owner_document_->UpdateLayout();
}

const Box& Element::GetBox() {
  EnsureLayout();
  return layout_.box;
}

Element* Element::GetOffsetParent() {
  EnsureLayout();
  return layout_.offset_parent;
}

float Element::GetOffsetLeft() {
  EnsureLayout();
  return layout_.offset.x;
}

float Element::GetOffsetTop() {
  EnsureLayout();
  return layout_.offset.y;
}

float Element::GetOffsetWidth() { return GetBox().GetSize(BoxArea::Border).x; }
float Element::GetOffsetHeight() { return GetBox().GetSize(BoxArea::Border).y; }

Vector2f Element::GetAbsoluteOffset(BoxArea area) {
  EnsureLayout();
  return ComputeAbsoluteOffset(area);
}

// Adds up offsets along the chain of offset parents and takes off each parent's scrolling, but not
// this element's own. An offset of (10, 5) in a parent at (100, 50) scrolled down by 20 gives
// (110, 35), to which the area's position in the box is added.
Vector2f Element::ComputeAbsoluteOffset(BoxArea area) const {
  Vector2f offset = layout_.offset;
  for (Element* p = layout_.offset_parent; p; p = p->layout_.offset_parent)
    offset = offset + p->layout_.offset - p->layout_.scroll_offset;
  return offset + layout_.box.GetPosition(area);
}

float Element::GetClientLeft() { return GetBox().GetEdge(BoxArea::Border, BoxEdge::Left); }
float Element::GetClientTop() { return GetBox().GetEdge(BoxArea::Border, BoxEdge::Top); }
float Element::GetClientWidth() { return std::max(0.f, GetBox().GetSize(BoxArea::Padding).x - layout_.scrollbar_width); }
float Element::GetClientHeight() { return GetBox().GetSize(BoxArea::Padding).y; }

float Element::GetScrollLeft() {
  EnsureLayout();
  return layout_.scroll_offset.x;
}

float Element::GetScrollTop() {
  EnsureLayout();
  return layout_.scroll_offset.y;
}

float Element::GetScrollWidth() {
  EnsureLayout();
  // Never below the client width, so the scroll range computed from it cannot be negative.
  return std::max(layout_.scroll_size.x, GetClientWidth());
}

float Element::GetScrollHeight() {
  EnsureLayout();
  return std::max(layout_.scroll_size.y, GetClientHeight());
}

// With content 500 wide and a client width of 200 the limit is 300, so 450 becomes 300. A value
// that is not finite goes to 0, infinity included.
void Element::SetScrollLeft(float scroll_left) {
  const float limit = std::max(0.f, GetScrollWidth() - GetClientWidth());
  const float value = std::isfinite(scroll_left) ? std::clamp(scroll_left, 0.f, limit) : 0.f;
  if (value == layout_.scroll_offset.x) return;
  layout_.scroll_offset.x = value;
  // Comes last because a listener may read the new offset or remove this element; nothing after it
  // touches the element.
  DispatchEvent("scroll", {});
}

void Element::SetScrollTop(float scroll_top) {
  const float limit = std::max(0.f, GetScrollHeight() - GetClientHeight());
  const float value = std::isfinite(scroll_top) ? std::clamp(scroll_top, 0.f, limit) : 0.f;
  if (value == layout_.scroll_offset.y) return;
  layout_.scroll_offset.y = value;
  DispatchEvent("scroll", {});
}

// The walk ends at "#root" without testing it. A box that was never laid out counts as not
// visible, whatever its style says.
bool Element::IsVisible(bool include_ancestors) {
  EnsureLayout();
  for (Element* e = this; e; e = include_ancestors ? e->parent_ : nullptr) {
    if (e->tag_ == "#root") break;
    const ComputedValues& v = e->GetComputedValues();
    if (v.Display() == Style::Display::None || e->layout_.kind == LayoutState::Kind::None) return false;
    if (Style::Visibility(v.Get(PropertyId::Visibility).Keyword()) != Style::Visibility::Visible) return false;
  }
  return true;
}

// The product of the transforms of the element and its ancestors, each about
// the centre of its border box; false when none of them has one.
bool Element::GetEffectiveTransform(Matrix4f& out) {
  bool any = false;
  out = Matrix4f();
  const float dp_ratio = GetDpRatio();
  for (Element* e = this; e && e->tag_ != "#root"; e = e->parent_) {
    const Property& p = e->GetComputedValues().Get(PropertyId::Transform);
    if (p.unit != Unit::String) continue;
    const Vector2f size = e->layout_.box.GetSize(BoxArea::Border);
    Matrix4f m;
    // Text that does not parse is skipped as if the element had no transform.
    if (!ParseTransform(p.text, size, dp_ratio, m)) continue;
    const Vector2f centre = e->ComputeAbsoluteOffset(BoxArea::Border) + Vector2f{size.x / 2, size.y / 2};
    // Moves the centre to the origin, transforms, and moves it back. A box at (100, 50) of size 40
    // by 20 turns about (120, 60). Each ancestor's matrix goes on the left of the product so far,
    // so a child C in a parent P gives P times C.
    out = Multiply(Multiply(Multiply(Translation(centre), m), Translation({-centre.x, -centre.y})), out);
    any = true;
  }
  return any;
}

bool Element::IsPointWithinElement(Vector2f point) {
  // This call updates the layout, so it must precede reading the kind and the fragments.
  // Transforms are not applied: the point is compared with the boxes as laid out.
  const Vector2f origin = GetAbsoluteOffset(BoxArea::Border);
  if (layout_.kind == LayoutState::Kind::Inline) {
    for (const Rectanglef& r : layout_.fragments)
      if (Rectanglef{origin + r.p0, origin + r.p1}.Contains(point)) return true;
    return false;
  }
  return Rectanglef{origin, origin + layout_.box.GetSize(BoxArea::Border)}.Contains(point);
}

// --- Transitions ---

// Properties listed in the transition value move from the value shown to the
// new one; a transition replaced halfway starts from where it had got to.
void Element::StartTransitions(const ComputedValues& old_values) {
  const TransitionList* list = computed_.Get(PropertyId::Transition).Transitions();
  if (!list) {
    // Dropping the running transitions leaves the freshly computed targets in place, so the
    // properties jump to their end values.
    transitions_.clear();
    return;
  }
  Context* context = GetContext();
  SystemInterface* system = GetSystemInterface();
  for (size_t i = 0; i < kNumProperties; ++i) {
    const auto id = PropertyId(i);
    if (!IsTransitionable(id)) continue;
    const TransitionDeclaration* declaration = nullptr;
    // There is no early exit, so the last entry that covers the property wins.
    for (const TransitionDeclaration& t : *list)
      if (t.all || std::find(t.ids.begin(), t.ids.end(), id) != t.ids.end()) declaration = &t;
    auto running = std::find_if(transitions_.begin(), transitions_.end(), [&](const Transition& t) { return t.id == id; });
    if (!declaration) {
      if (running != transitions_.end()) transitions_.erase(running);
      continue;
    }
    const Property& target = computed_.Get(id);
    const Property& shown = old_values.Get(id);
    // A restyle for another reason must not restart a transition to the same target. The computed
    // value is put back to what is shown, and the start time stays.
    if (running != transitions_.end() && running->to == target) {
      computed_.Set(id, shown);  // still on its way there
      continue;
    }
    // On the first styling there is no shown value to start from, so the element appears with its
    // target values at once. A target equal to the shown value also ends any running transition.
    if (!style_computed_ || shown == target || !context || !system) {
      if (running != transitions_.end()) transitions_.erase(running);
      continue;
    }
    // The target is a reference into the computed values, so it is copied here before the shown
    // value overwrites it below. If opacity is at 0.5 on its way to 1 and the target turns to 0,
    // the new transition runs from 0.5 to 0 over the full declared duration.
    Transition t{id, shown, target, system->GetElapsedTime(), declaration->duration, declaration->delay,
                 declaration->tween};
    if (running != transitions_.end())
      *running = std::move(t);
    else
      transitions_.push_back(std::move(t));
    computed_.Set(id, shown);
    context->OnTransitionStarted(this);
  }
}

// Writes straight into the computed values without dirtying the style, so advancing a transition
// does not match rules again.
bool Element::UpdateTransitions(double time) {
  for (size_t i = 0; i < transitions_.size();) {
    Transition& t = transitions_[i];
    const double elapsed = time - t.start_time - double(t.delay);
    // With start 10, delay 1 and duration 2, time 10.5 gives 0, time 12 gives 0.5 and time 13
    // gives 1. Once the delay has passed, a duration of zero or less goes to 1 without dividing.
    const float f = elapsed <= 0 ? 0.f : t.duration <= 0 ? 1.f : float(std::min(1.0, elapsed / double(t.duration)));
    // The end is the stored target itself, not an interpolated value, so a later style pass finds
    // it equal to the target and starts nothing.
    computed_.Set(t.id, f >= 1 ? t.to : InterpolateProperty(t.from, t.to, ApplyTween(t.tween, f)));
    DirtyGeometry(t.id == PropertyId::Opacity);
    // Text has no style of its own: an inherited value in motion (the colour) moves its text too.
    if (GetPropertyDefinition(t.id).inherited)
      for (ElementPtr& child : children_)
        if (child->tag_ == "#text") {
          child->computed_.Set(t.id, computed_.Get(t.id));
          child->DirtyGeometry();
        }
    if (f >= 1)
      transitions_.erase(transitions_.begin() + long(i));
    else
      ++i;
  }
  return !transitions_.empty();
}

// --- Content ---

String EscapeRml(StringView text) {
  String out;
  // Reserves an eighth more than the input, 90 bytes for 80, so that text with few escapes seldom
  // needs to grow.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '{': out += "&#123;"; break;
      case '}': out += "&#125;"; break;
      default: out += c;
    }
  }
  return out;
}

// Attributes come out sorted by name, as the map holds them. The short closed form is used only
// for a void tag without children.
void Element::GetRML(String& out) const {
  out += "<" + tag_;
  for (const auto& [name, value] : attributes_) out += " " + name + "=\"" + EscapeRml(value) + "\"";
  if (children_.empty() && IsVoidTag(tag_)) {
    out += "/>";
    return;
  }
  out += ">";
  GetInnerRML(out);
  out += "</" + tag_ + ">";
}

void Element::GetInnerRML(String& out) const {
  for (const ElementPtr& child : children_) child->GetRML(out);
}

String Element::GetInnerRML() const {
  String out;
  GetInnerRML(out);
  return out;
}

// Removes children through RemoveChild so that each detach reaches the context, and from the back
// so that the rest need not shift. Each returned pointer is dropped at once, which destroys the
// child or defers that during a dispatch.
void Element::SetInnerRML(const String& rml) {
  while (!children_.empty()) RemoveChild(children_.back().get());
  ReadInnerRml(*this, rml, "inner RML of <" + tag_ + (id_.empty() ? "" : " id=" + id_) + ">");
}

// --- Events and focus ---

void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
  if (!listener) return;
  static uint64_t next_serial = 1;
  listeners_.push_back({event, listener, listener->GetObserverPtr(), in_capture_phase, next_serial++});
  listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const ListenerEntry& e) {
    return e.event == event && e.listener == listener && e.capture == in_capture_phase;
  });
  if (it == listeners_.end()) return;
  // Copied out because the erase destroys the entry. The entry is gone before the listener is
  // told, so OnDetach sees the list without it.
  ObserverPtr<EventListener> observer = it->observer;
  listeners_.erase(it);
  if (EventListener* alive = observer.get()) alive->OnDetach(this);
}

// Lets a holder of a copied entry find out whether that very registration still exists, which
// comparing listener pointers could not tell after it was removed and added again.
bool Element::HasListenerSerial(uint64_t serial) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const ListenerEntry& e) { return e.serial == serial; });
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
  return EventDispatcher::Dispatch(this, type, parameters);
}

bool Element::Focus() {
  Context* context = GetContext();
  return context && context->OnFocusChange(this);
}

void Element::Blur() {
  Context* context = GetContext();
  if (!context) return;
  // Walks up from the focused element; if this element is not on that path, the focus is elsewhere
  // and stays there.
  for (Element* e = context->GetFocusElement(); e; e = e->parent_) {
    if (e != this) continue;
    context->OnFocusChange(owner_document_);
    return;
  }
}

void Element::Click() { DispatchEvent("click", {{"button", 0}}); }

}  // namespace Rml
