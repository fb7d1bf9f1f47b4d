// Dispatch of events through the capture, target and bubble phases, and the
// deferred release of elements removed while a dispatch runs.
#pragma once

#include "rml/types.h"
#include "rml/variant.h"

namespace Rml {

class Element;

namespace EventDispatcher {

// Whether the type travels up the tree after its target (focus, blur, scroll,
// load and the like do not).
bool Bubbles(const String& type);
bool IsInterruptible(const String& type);

// False when a listener stopped the propagation.
bool Dispatch(Element* target, const String& type, const Dictionary& parameters);

bool IsDispatching();
// Keeps element until the outermost dispatch returns.
void DeferDelete(Element* element);

}  // namespace EventDispatcher
}  // namespace Rml
