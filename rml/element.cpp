// --- Tree --- children, lookups, attachment to documents
// --- Classes, pseudo-classes and attributes ---
// --- Style --- inline declarations, the cascade, computed values
// --- Content --- inner RML in both directions
// --- Events and focus ---
#include "rml/element.h"

#include "rml/context.h"
#include "rml/element_document.h"
#include "rml/event.h"
#include "rml/event_dispatcher.h"
#include "rml/event_listener.h"
#include "rml/log.h"
#include "rml/rml_reader.h"
#include "rml/string_utilities.h"
#include "rml/style_sheet.h"

#include <algorithm>

namespace Rml {

void ElementDeleter::operator()(Element* element) const {
  if (EventDispatcher::IsDispatching()) {
    EventDispatcher::DeferDelete(element);
    return;
  }
  delete element;
}

Element::Element(const String& tag) : tag_(StringUtilities::ToLower(tag)) {}

Element::~Element() {
  for (ListenerEntry& entry : listeners_)
    if (EventListener* listener = entry.observer.get()) listener->OnDetach(this);
  listeners_.clear();
  for (ElementPtr& child : children_) child->parent_ = nullptr;
}

void Element::SetId(const String& id) { SetAttribute("id", id); }

// --- Tree ---

Element* Element::GetChild(int index) const {
  return index >= 0 && index < int(children_.size()) ? children_[size_t(index)].get() : nullptr;
}

Element* Element::AppendChild(ElementPtr child) { return InsertBefore(std::move(child), nullptr); }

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
  raw->DirtyStyle();
  return raw;
}

ElementPtr Element::RemoveChild(Element* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  ElementPtr removed = std::move(*it);
  children_.erase(it);
  removed->parent_ = nullptr;
  if (ElementDocument* document = removed->owner_document_) {
    removed->SetOwnerDocumentRecursive(nullptr);
    removed->OnDetachFromDocument(document);
  }
  removed->DirtyStyle();
  DirtyStyle();  // structural selectors and inherited values of the siblings stay right
  return removed;
}

void Element::OnDetachFromDocument(ElementDocument* old_document) {
  if (Context* context = old_document->GetContext()) context->OnElementDetached(this);
}

void Element::MoveChild(Element* child, int new_index) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == child; });
  if (it == children_.end()) return;
  ElementPtr moving = std::move(*it);
  children_.erase(it);
  new_index = std::clamp(new_index, 0, int(children_.size()));
  children_.insert(children_.begin() + new_index, std::move(moving));
}

void Element::SetOwnerDocumentRecursive(ElementDocument* document) {
  if (owner_document_ == document || is_document_) return;
  owner_document_ = document;
  for (ElementPtr& child : children_) child->SetOwnerDocumentRecursive(document);
}

Element* Element::GetElementById(const String& id) {
  if (id.empty()) return nullptr;
  for (ElementPtr& child : children_) {
    if (child->id_ == id) return child.get();
    if (Element* found = child->GetElementById(id)) return found;
  }
  return nullptr;
}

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

void Element::SetAttribute(const String& name, const String& value) {
  attributes_[name] = value;
  if (name == "id") {
    id_ = value;
    DirtyStyle();
  } else if (name == "class") {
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
    DirtyStyle();
  }
}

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
  DirtyStyle();
}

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

bool Element::SetProperty(PropertyId id, const Property& value) {
  auto it = std::find_if(inline_properties_.begin(), inline_properties_.end(),
                         [&](const auto& entry) { return entry.first == id; });
  if (it != inline_properties_.end())
    it->second = value;
  else
    inline_properties_.emplace_back(id, value);
  DirtyStyle();
  return true;
}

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

const Property* Element::GetProperty(const String& name) {
  auto id = FindPropertyId(StringUtilities::ToLower(name));
  return id ? &GetComputedValues().Get(*id) : nullptr;
}

const ComputedValues& Element::GetComputedValues() {
  Element* top = this;
  while (top->parent_) top = top->parent_;
  if (top->style_dirty_ || top->child_style_dirty_) top->UpdateStyle(false);
  return computed_;
}

bool Element::IsDisplayNone() {
  for (Element* e = this; e; e = e->parent_)
    if (e->GetComputedValues().Display() == Style::Display::None) return true;
  return false;
}

void Element::DirtyStyle() {
  style_dirty_ = true;
  DirtyAncestorsChildStyle();
}

void Element::DirtyAncestorsChildStyle() {
  for (Element* p = parent_; p && !p->child_style_dirty_; p = p->parent_) p->child_style_dirty_ = true;
}

float Element::GetDpRatio() const {
  const Context* context = GetContext();
  return context ? context->GetDensityIndependentPixelRatio() : 1.f;
}

void Element::UpdateStyle(bool force) {
  const bool recompute = force || style_dirty_;
  if (recompute && tag_ == "#text")
    InheritTextStyle();
  else if (recompute)
    ComputeStyle();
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
    computed_.SetSpecified(id, value != nullptr);
    if (!value && parent && GetPropertyDefinition(id).inherited) {
      computed_.Set(id, parent->Get(id));
      return;
    }
    computed_.Set(id, ResolveProperty(id, value ? *value : GetInitialValue(id), parent, font_size, dp_ratio));
  };
  resolve(PropertyId::FontSize);  // em lengths of every other property depend on it
  font_size = computed_.FontSize();
  for (size_t i = 0; i < kNumProperties; ++i)
    if (PropertyId(i) != PropertyId::FontSize) resolve(PropertyId(i));
}

// --- Content ---

String EscapeRml(StringView text) {
  String out;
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

void Element::SetInnerRML(const String& rml) {
  while (!children_.empty()) RemoveChild(children_.back().get());
  ReadInnerRml(*this, rml, "inner RML of <" + tag_ + (id_.empty() ? "" : " id=" + id_) + ">");
}

ElementText::ElementText(const String& text) : Element("#text"), text_(text) {}

void ElementText::GetRML(String& out) const { out += EscapeRml(text_); }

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
  ObserverPtr<EventListener> observer = it->observer;
  listeners_.erase(it);
  if (EventListener* alive = observer.get()) alive->OnDetach(this);
}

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
  for (Element* e = context->GetFocusElement(); e; e = e->parent_) {
    if (e != this) continue;
    context->OnFocusChange(owner_document_);
    return;
  }
}

void Element::Click() { DispatchEvent("click", {{"button", 0}}); }

}  // namespace Rml
