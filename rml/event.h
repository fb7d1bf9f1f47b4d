// An event on its way through the tree: its type, target, current element,
// phase and parameters.
#pragma once

#include "rml/types.h"
#include "rml/variant.h"

namespace Rml {

class Element;

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };

class Event {
public:
  Event(Element* target, const String& type, const Dictionary& parameters, bool interruptible);

  const String& GetType() const { return type_; }
  Element* GetTargetElement() const { return target_; }
  // The element whose listener is running.
  Element* GetCurrentElement() const { return current_; }
  EventPhase GetPhase() const { return phase_; }

  // No element after this one gets the event; the other listeners of this one still run.
  void StopPropagation();
  // Not even the other listeners of this element.
  void StopImmediatePropagation();
  bool IsPropagating() const { return propagating_; }
  bool IsImmediatePropagating() const { return immediate_propagating_; }
  bool IsInterruptible() const { return interruptible_; }

  template <typename T> T GetParameter(const String& key, const T& default_value) const {
    auto it = parameters_.find(key);
    return it == parameters_.end() ? default_value : it->second.Get<T>(default_value);
  }
  const Dictionary& GetParameters() const { return parameters_; }

  void SetCurrentElement(Element* element) { current_ = element; }
  void SetPhase(EventPhase phase) { phase_ = phase; }

private:
  String type_;
  Element* target_;
  Element* current_ = nullptr;
  EventPhase phase_ = EventPhase::None;
  Dictionary parameters_;
  bool interruptible_;
  bool propagating_ = true;
  bool immediate_propagating_ = true;
};

}  // namespace Rml
