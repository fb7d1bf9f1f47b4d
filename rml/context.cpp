// --- Documents --- loading, z-order, unloading
// --- Focus ---
// --- Input --- keys and text to the focus, the tab order
#include "rml/context.h"

#include "rml/core.h"
#include "rml/element_document.h"
#include "rml/event_dispatcher.h"
#include "rml/file_interface.h"
#include "rml/log.h"
#include "rml/rml_reader.h"
#include "rml/string_utilities.h"
#include "rml/system_interface.h"

#include <algorithm>
#include <cmath>

namespace Rml {

// The root carries the tag "#root", and walks up the tree in the input and drawing code stop at
// that tag, so the root gets no :hover or :active and clips nothing.
Context::Context(const String& name, Vector2i dimensions, RenderInterface* render_interface)
    : name_(name),
      dimensions_(dimensions),
      render_interface_(render_interface),
      render_manager_(std::make_unique<RenderManager>(render_interface)),
      root_(new Element("#root")) {}

// The order matters. With focus_ empty, an OnElementDetached call during teardown returns before
// it looks for another document to focus, and the elements go before the render manager whose
// handles they hold.
Context::~Context() {
  focus_ = {};
  hover_ = {};
  active_ = {};
  root_.reset();
  render_manager_.reset();
}

void Context::SetDimensions(Vector2i dimensions) {
  dimensions_ = {std::max(0, dimensions.x), std::max(0, dimensions.y)};
}

void Context::SetDensityIndependentPixelRatio(float dp_ratio) {
  // Without this test a NaN would pass both range comparisons below and be stored.
  if (!std::isfinite(dp_ratio) || dp_ratio <= 0) {
    Log::Message(Log::LT_WARNING, "Context '%s': density-independent pixel ratio %g ignored", name_.c_str(),
                 double(dp_ratio));
    return;
  }
  if (dp_ratio < kMinDpRatio || dp_ratio > kMaxDpRatio) {
    Log::Message(Log::LT_WARNING, "Context '%s': density-independent pixel ratio %g taken as %g", name_.c_str(),
                 double(dp_ratio), double(std::clamp(dp_ratio, kMinDpRatio, kMaxDpRatio)));
    dp_ratio = std::clamp(dp_ratio, kMinDpRatio, kMaxDpRatio);
  }
  // Compared after the clamp: setting 20 and then 30 gives 16 both times, so the second call
  // restyles nothing.
  if (dp_ratio == dp_ratio_) return;
  dp_ratio_ = dp_ratio;
  root_->DirtyStyle();
}

bool Context::Update() {
  if (!transitioning_.empty()) {
    SystemInterface* system = GetSystemInterface();
    const double now = system ? system->GetElapsedTime() : 0;
    // The index advances only past an entry that is kept, since an erase moves the next one into
    // slot i. Entries go when their element is gone or UpdateTransitions returns false. An index,
    // unlike an iterator, also stays valid if OnTransitionStarted appends during the loop.
    for (size_t i = 0; i < transitioning_.size();) {
      Element* e = transitioning_[i].get();
      if (e && e->UpdateTransitions(now)) {
        ++i;
        continue;
      }
      transitioning_.erase(transitioning_.begin() + long(i));
    }
  }
  root_->UpdateStyle(false);
  for (int i = 0; i < GetNumDocuments(); ++i) GetDocument(i)->UpdateLayout();
  return true;
}

// An element is listed once however many transitions it starts, so Update advances it once per
// call.
void Context::OnTransitionStarted(Element* element) {
  for (const ObserverPtr<Element>& e : transitioning_)
    if (e.get() == element) return;
  transitioning_.push_back(element->GetObserverPtr());
}

// --- Documents ---

ElementDocument* Context::LoadDocument(const String& document_path) {
  FileInterface* files = GetFileInterface();
  String rml;
  if (!files || !files->LoadFile(document_path, rml)) {
    Log::Message(Log::LT_ERROR, "Failed to load document '%s': the file cannot be read", document_path.c_str());
    return nullptr;
  }
  return LoadDocumentFromMemory(rml, document_path);
}

ElementDocument* Context::LoadDocumentFromMemory(const String& rml, const String& source_url) {
  // Built apart and attached whole, so no half-read document is ever in the context.
  auto document = std::make_unique<ElementDocument>(this);
  document->SetSourceURL(source_url);
  ReadDocument(*document, rml, source_url);
  ElementDocument* attached = AttachDocument(std::move(document));
  // Sent after attaching, so a "load" listener already finds the document in the context.
  attached->DispatchEvent("load", {});
  return attached;
}

ElementDocument* Context::CreateDocument(const String& tag) {
  return AttachDocument(std::make_unique<ElementDocument>(this, tag));
}

// Ownership passes to the root. The order of its children is the z-order, so a new document comes
// in at the front.
ElementDocument* Context::AttachDocument(UniquePtr<ElementDocument> document) {
  return static_cast<ElementDocument*>(root_->AppendChild(ElementPtr(document.release())));
}

// The parent test makes this a no-op for a document of another context or one already removed.
// "unload" goes out while the document is still attached.
void Context::UnloadDocument(ElementDocument* document) {
  if (!document || document->GetParentNode() != root_.get()) return;
  document->DispatchEvent("unload", {});
  root_->RemoveChild(document);  // released now, or when a running dispatch returns
}

void Context::UnloadAllDocuments() {
  while (GetNumDocuments() > 0) UnloadDocument(GetDocument(GetNumDocuments() - 1));
}

int Context::GetNumDocuments() const { return root_->GetNumChildren(); }

// The cast relies on the root having only documents as children; another kind of element added
// through GetRootElement() would break it.
ElementDocument* Context::GetDocument(int index) const { return static_cast<ElementDocument*>(root_->GetChild(index)); }

// When ids repeat, the backmost document wins.
ElementDocument* Context::GetDocument(const String& id) const {
  for (int i = 0; i < GetNumDocuments(); ++i)
    if (GetDocument(i)->GetId() == id) return GetDocument(i);
  return nullptr;
}

// The exception lets OnDocumentHidden pass over the document being hidden, whatever its IsShown()
// says at that moment.
ElementDocument* Context::FrontShownDocument(const ElementDocument* except) const {
  for (int i = GetNumDocuments(); i-- > 0;) {
    ElementDocument* document = GetDocument(i);
    if (document->IsShown() && document != except) return document;
  }
  return nullptr;
}

const ElementDocument* Context::ShownModalDocument() const {
  for (int i = GetNumDocuments(); i-- > 0;)
    if (GetDocument(i)->IsModal()) return GetDocument(i);
  return nullptr;
}

// --- Focus ---

void Context::SetHoverElement(Element* element) {
  // Sets the pointer alone. The :hover chain and the mouse events come from UpdateHover. An
  // element of another context clears the hover.
  hover_ = element && element->GetContext() == this ? element->GetObserverPtr() : ObserverPtr<Element>();
}

// Returns false, with the focus unchanged, when the element cannot take it; null is accepted and
// clears the focus. Pseudo-classes and focus_ change before the events go out, so a "blur"
// listener already sees the new focus element.
bool Context::OnFocusChange(Element* element) {
  ElementDocument* document = element ? element->GetOwnerDocument() : nullptr;
  if (element && (!document || document->GetContext() != this || document->GetParentNode() != root_.get() ||
                  !document->IsShown() || element->IsDisplayNone()))
    return false;
  const ElementDocument* modal = ShownModalDocument();
  // While a modal document is open, focusing a field in the page behind it is refused, but
  // clearing the focus is not.
  if (element && modal && modal != document) return false;
  Element* old = focus_.get();
  if (old == element) return true;
  if (old) old->SetPseudoClass("focus", false);
  focus_ = element ? element->GetObserverPtr() : ObserverPtr<Element>();
  if (element) element->SetPseudoClass("focus", true);
  if (old && old->GetOwnerDocument()) old->DispatchEvent("blur", {});
  // A "blur" listener may have moved the focus through a nested call, which sent its own "focus"
  // event. Without this test the event would also go to an element that no longer has the focus.
  if (element && focus_.get() == element) element->DispatchEvent("focus", {});
  return true;
}

// Covers the whole detached subtree: hover and focus count as inside when walking up their parents
// meets the element.
void Context::OnElementDetached(Element* element) {
  auto inside = [element](const Element* e) {
    for (; e; e = e->GetParentNode())
      if (e == element) return true;
    return false;
  };
  if (Element* hover = hover_.get(); hover && inside(hover)) hover_ = {};
  Element* focus = focus_.get();
  if (!focus || !inside(focus)) return;
  focus->SetPseudoClass("focus", false);
  // Emptied before OnFocusChange, which then finds no old focus and sends no "blur" to the element
  // that is leaving.
  focus_ = {};
  if (ElementDocument* next = FrontShownDocument()) OnFocusChange(next);
}

// A focus in another document stays put. Otherwise it goes to the frontmost other shown document,
// or to nothing when there is none or a modal document makes OnFocusChange refuse it.
void Context::OnDocumentHidden(ElementDocument* document) {
  Element* focus = focus_.get();
  if (!focus || focus->GetOwnerDocument() != document) return;
  ElementDocument* next = FrontShownDocument(document);
  if (!next || !OnFocusChange(next)) OnFocusChange(nullptr);
}

// --- Input ---

Element* Context::KeyTarget() const {
  // Null only when nothing has the focus and no document is shown; the key and text functions then
  // return true without an event.
  if (Element* focus = focus_.get()) return focus;
  return FrontShownDocument();
}

namespace {

Dictionary KeyParameters(Input::KeyIdentifier key, int modifiers) {
  return {{"key_identifier", int(key)},
          {"ctrl_key", (modifiers & Input::KM_CTRL) ? 1 : 0},
          {"shift_key", (modifiers & Input::KM_SHIFT) ? 1 : 0},
          {"alt_key", (modifiers & Input::KM_ALT) ? 1 : 0},
          {"num_lock_key", (modifiers & Input::KM_NUMLOCK) ? 1 : 0}};
}

// Walks in document order. Display none cuts off the whole subtree, while a negative tab index
// skips just the element and still visits its children.
void CollectTabbable(Element* e, ElementList& out) {
  if (e->GetComputedValues().Display() == Style::Display::None) return;
  if (e->GetComputedValues().TabIndex() >= 0) out.push_back(e);
  for (int i = 0; i < e->GetNumChildren(); ++i) CollectTabbable(e->GetChild(i), out);
}

}  // namespace

bool Context::ProcessKeyDown(Input::KeyIdentifier key, int key_modifier_state) {
  Element* target = KeyTarget();
  if (!target) return true;
  const bool propagated = target->DispatchEvent("keydown", KeyParameters(key, key_modifier_state));
  // Whether the focus could move is not reported: the result tells only whether the event went
  // unstopped.
  if (propagated && key == Input::KI_TAB) MoveFocusAlongTabOrder((key_modifier_state & Input::KM_SHIFT) != 0);
  return propagated;
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key, int key_modifier_state) {
  Element* target = KeyTarget();
  return !target || target->DispatchEvent("keyup", KeyParameters(key, key_modifier_state));
}

bool Context::ProcessTextInput(Character character) { return ProcessTextInput(StringUtilities::ToUTF8(character)); }

bool Context::ProcessTextInput(const String& text) {
  Element* target = KeyTarget();
  return !target || text.empty() || target->DispatchEvent("textinput", {{"text", text}});
}

// Positive tab-index values first, lowest first; then tab-index auto (or 0) in
// document order. From the last one the focus wraps around.
bool Context::MoveFocusAlongTabOrder(bool backwards) {
  Element* focus = focus_.get();
  // Tab stays within the document that has the focus; the front shown document is used only when
  // nothing has it.
  ElementDocument* document = focus ? focus->GetOwnerDocument() : FrontShownDocument();
  if (!document) return false;
  ElementList order;
  CollectTabbable(document, order);
  // Tab indices 0, 2, 1, 0 come out as 1, 2, 0, 0. When just one of the two is 0, the other goes
  // first; the stable sort keeps document order among equals.
  std::stable_sort(order.begin(), order.end(), [](Element* a, Element* b) {
    const int ta = a->GetComputedValues().TabIndex(), tb = b->GetComputedValues().TabIndex();
    if ((ta == 0) != (tb == 0)) return tb == 0;
    return ta < tb;
  });
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), focus);
  size_t next;
  // A focus outside the order, such as none at all or an element with a negative tab index, starts
  // at the first entry, or the last when going backwards. Adding the size before subtracting 1
  // keeps the unsigned index from wrapping below zero: from 0 of 3, (0 + 3 - 1) % 3 gives 2.
  if (it == order.end())
    next = backwards ? order.size() - 1 : 0;
  else if (backwards)
    next = (size_t(it - order.begin()) + order.size() - 1) % order.size();
  else
    next = (size_t(it - order.begin()) + 1) % order.size();
  return order[next]->Focus();
}

}  // namespace Rml
