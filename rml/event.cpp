// --- Event ---
// --- Dispatch --- capture from the top, target, bubble; only through elements
//     still in the tree the target was in when the dispatch began
// --- Deferred release ---
#include "rml/event.h"

#include "rml/element.h"
#include "rml/event_dispatcher.h"
#include "rml/event_listener.h"

namespace Rml {

// --- Event ---

Event::Event(Element* target, const String& type, const Dictionary& parameters, bool interruptible)
    : type_(type), target_(target), parameters_(parameters), interruptible_(interruptible) {}

void Event::StopPropagation() {
  if (interruptible_) propagating_ = false;
}

void Event::StopImmediatePropagation() {
  if (!interruptible_) return;
  propagating_ = false;
  immediate_propagating_ = false;
}

// --- Dispatch ---

namespace EventDispatcher {
namespace {

struct EventType {
  const char* name;
  bool interruptible;
  bool bubbles;
};

constexpr EventType kEventTypes[] = {
    {"click", true, true},       {"dblclick", true, true},   {"mousedown", true, true},
    {"mouseup", true, true},     {"mousemove", true, true},  {"mouseover", true, true},
    {"mouseout", true, true},    {"mousescroll", true, true}, {"scroll", true, false},
    {"focus", false, false},     {"blur", false, false},     {"keydown", true, true},
    {"keyup", true, true},       {"textinput", true, true},  {"load", false, false},
    {"unload", false, false},    {"show", false, false},     {"hide", false, false},
    {"resize", false, false},
};

const EventType* FindType(const String& type) {
  for (const EventType& t : kEventTypes)
    if (type == t.name) return &t;
  return nullptr;
}

int dispatch_depth = 0;
Vector<Element*> deferred;

void ReleaseDeferred() {
  // Releasing one element may release others into the list; take them in turns.
  while (!deferred.empty()) {
    Vector<Element*> batch;
    batch.swap(deferred);
    for (Element* element : batch) delete element;
  }
}

struct DispatchScope {
  DispatchScope() { ++dispatch_depth; }
  ~DispatchScope() {
    if (--dispatch_depth == 0) ReleaseDeferred();
  }
};

const Element* TopOf(const Element* e) {
  while (e->GetParentNode()) e = e->GetParentNode();
  return e;
}

// Runs the listeners of e for this phase. The list is copied first: listeners
// may add or remove listeners; one removed before its turn does not run, and
// none runs once e has left the tree.
template <typename InTree>
void RunListeners(Element* e, Event& event, bool capture_listeners, bool bubble_listeners, const InTree& in_tree) {
  const Vector<Element::ListenerEntry> listeners = e->GetListeners();
  event.SetCurrentElement(e);
  for (const Element::ListenerEntry& entry : listeners) {
    if (entry.event != event.GetType()) continue;
    if (entry.capture ? !capture_listeners : !bubble_listeners) continue;
    if (!e->HasListenerSerial(entry.serial)) continue;
    if (!in_tree(e)) return;
    EventListener* listener = entry.observer.get();
    if (!listener) continue;
    listener->ProcessEvent(event);
    if (!event.IsImmediatePropagating()) return;
  }
}

}  // namespace

bool Bubbles(const String& type) {
  const EventType* t = FindType(type);
  return t ? t->bubbles : true;
}

bool IsInterruptible(const String& type) {
  const EventType* t = FindType(type);
  return t ? t->interruptible : true;
}

bool Dispatch(Element* target, const String& type, const Dictionary& parameters) {
  if (!target) return false;
  DispatchScope scope;
  Vector<Element*> path;  // target first; all stay alive until the scope ends
  for (Element* e = target; e; e = e->GetParentNode()) path.push_back(e);
  const Element* top = path.back();
  auto in_tree = [top](const Element* e) { return TopOf(e) == top; };

  Event event(target, type, parameters, IsInterruptible(type));
  event.SetPhase(EventPhase::Capture);
  for (size_t i = path.size(); i-- > 1 && event.IsPropagating();)
    if (in_tree(path[i])) RunListeners(path[i], event, true, false, in_tree);

  if (event.IsPropagating() && in_tree(target)) {
    event.SetPhase(EventPhase::Target);
    RunListeners(target, event, true, true, in_tree);
  }

  if (Bubbles(type)) {
    event.SetPhase(EventPhase::Bubble);
    for (size_t i = 1; i < path.size() && event.IsPropagating(); ++i)
      if (in_tree(path[i])) RunListeners(path[i], event, false, true, in_tree);
  }
  event.SetCurrentElement(nullptr);
  event.SetPhase(EventPhase::None);
  return event.IsPropagating();
}

// --- Deferred release ---

bool IsDispatching() { return dispatch_depth > 0; }

void DeferDelete(Element* element) { deferred.push_back(element); }

}  // namespace EventDispatcher
}  // namespace Rml
