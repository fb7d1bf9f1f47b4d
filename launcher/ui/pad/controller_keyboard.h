// The on-screen controller keyboard: while the pad drives the page and a text
// field has the focus, five rows of ten keys at the bottom of the window,
// moved over with the d-pad or the left stick and pressed with A. It types
// into the focused field through the context's ordinary key and text input.
// Its document is built in memory once per context; labels and the hint line
// come from the language catalog.
//
// Map: the frame step | closing and finishing | labels and key texts
#pragma once
#include <string>

#include "launcher/ui/pad/controller_state.h"

namespace Rml {
class Context;
class Element;
class ElementDocument;
}  // namespace Rml

namespace ivn::pad {

inline constexpr int kKeyboardKeys = 50;

// --- The frame step ---
// True when the keyboard has taken the pad this frame (the virtual mouse then
// stays off). active: the virtual mouse's own activity.
bool controllerKeyboardStep(Rml::Context* context, const ControllerState& state, bool active);

// --- Closing and finishing ---
void controllerKeyboardClose();   // hide, close the document, reset
void controllerKeyboardHide();    // hide, keep the document, reset
void controllerKeyboardFinish();  // Enter to the field, blur it, hide

// --- Labels and key texts ---
void controllerKeyboardRelabel();
// The character a key types in the current mode; empty for keys without text.
std::string controllerKeyboardKeyText(int key);

// For tests and diagnostics.
Rml::ElementDocument* controllerKeyboardDocument();  // null until first opened
bool controllerKeyboardShown();
int controllerKeyboardSelected();
bool controllerKeyboardShift();
bool controllerKeyboardSymbols();
// Whether an element may get the keyboard: visible, enabled and writable
// textarea, or input of a text-like type.
bool controllerKeyboardAccepts(Rml::Element* element);

}  // namespace ivn::pad
