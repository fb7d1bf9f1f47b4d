// The receiver of events. A listener that is destroyed while elements still
// hold it is never called again: elements observe it.
#pragma once

#include "rml/observer_ptr.h"

namespace Rml {

class Element;
class Event;

class EventListener : public EnableObserverPtr<EventListener> {
public:
  virtual ~EventListener() = default;
  virtual void ProcessEvent(Event& event) = 0;
  // Called when the listener is added to an element, and removed from it (also
  // when the element is destroyed).
  virtual void OnAttach(Element* /*element*/) {}
  virtual void OnDetach(Element* /*element*/) {}
};

}  // namespace Rml
