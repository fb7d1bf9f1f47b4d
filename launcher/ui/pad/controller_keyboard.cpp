// The controller keyboard's state, document, key tables and frame step.
//
// Map: key tables | state and document | text fields | the frame step |
//      navigation | closing and finishing | labels
#include "launcher/ui/pad/controller_keyboard.h"

#include <cmath>

#include "engine/misc/time.h"
#include "launcher/i18n/i18n.h"
#include "rml/context.h"
#include "rml/element.h"
#include "rml/element_document.h"
#include "rml/element_form_control_input.h"
#include "rml/input.h"
#include "rml/observer_ptr.h"

namespace ivn::pad {

namespace {

// --- Key tables ---

constexpr const char* kLetterRows[4] = {"1234567890", "qwertyuiop", "asdfghjkl'", "zxcvbnm,.-"};
constexpr const char* kSymbolRows[4] = {"1234567890", "!#$%^&*()-", "=+[]{}\\|`~", "@;:'\",.<>?"};
constexpr const char* kShiftedDigits = "!@#$%^&*()";

// Keys are numbered row * 10 + column, which puts the bottom row at 40 to 49. Except for Space,
// these keys act instead of typing text.
constexpr int kKeyShift = 40, kKeySpace = 41, kKeyDelete = 42, kKeyLeft = 43, kKeyRight = 44, kKeyEnter = 48,
              kKeyClose = 49;
constexpr const char* kRow4Labels[10] = {
    "launcher.controller_keyboard.shift", "launcher.controller_keyboard.space",
    "launcher.controller_keyboard.delete", "launcher.controller_keyboard.left",
    "launcher.controller_keyboard.right", nullptr, nullptr, nullptr,
    "launcher.controller_keyboard.enter", "launcher.controller_keyboard.close",
};
// Indexed by key - 40; a null entry belongs to a key that Press handles itself.
constexpr const char* kRow4Text[10] = {nullptr, " ", nullptr, nullptr, nullptr, "@", "/", "_", nullptr, nullptr};

constexpr float kStickMove = 0.55f;
constexpr double kRepeatDelay = 0.4, kRepeatInterval = 0.09;

// Tab focus and pointer events are turned off so that the keyboard does not take the focus or the
// mouse from the page being typed into.
constexpr const char* kDocument =
    "<rml><head><style>"
    "body { display: block; position: absolute; left: 4%; bottom: 12dp; width: 92%; padding: 8dp; "
    "box-sizing: border-box; background-color: #171c24f5; border: 2dp #c5a76a; font-family: LatoLatin; "
    "font-size: 16dp; color: #f3eee3; z-index: 100000; tab-index: none; pointer-events: none; }"
    ".row { display: block; width: 100%; height: 35dp; }"
    ".key { display: inline-block; width: 10%; height: 33dp; line-height: 31dp; box-sizing: border-box; "
    "text-align: center; border: 1dp #4a5260; }"
    ".selected { background-color: #c5a76a; color: #16191f; }"
    ".hint { display: block; padding-bottom: 7dp; font-size: 14dp; }"
    "</style></head><body>";

// --- State and document ---

struct Keyboard {
  Rml::Context* context = nullptr;
  Rml::ElementDocument* document = nullptr;
  Rml::ObserverPtr<Rml::Element> target;  // the page may remove the field while it types
  int32_t device_index = -1, device_id = 0;
  bool armed = false, symbols = false, shift = false;
  int selected = 0;
  int repeat_code = 0;
  double next_repeat = 0;
};
Keyboard kb;

std::string BuildDocument() {
  std::string rml = kDocument;
  rml += "<div id=\"ck-hint\" class=\"hint\"></div>";
  for (int r = 0; r < 5; ++r) {
    rml += "<div class=\"row\">";
    for (int c = 0; c < 10; ++c) rml += "<div class=\"key\" id=\"ck-" + std::to_string(r * 10 + c) + "\"></div>";
    rml += "</div>";
  }
  return rml + "</body></rml>";
}

// Leaves selected alone, so reopening starts on the key used last. A device index of -1 matches no
// pad that controllerKeyboardStep accepts, which makes the next use count as a new one.
void Reset() {
  kb.target = {};
  kb.armed = false;
  kb.repeat_code = 0;
  kb.device_index = -1;
}

void HideDocument() {
  if (kb.document) kb.document->Hide();
}

// The document is built on first use and then only hidden between fields; after a failed load it
// stays null and the next step tries again.
bool EnsureDocument() {
  if (kb.document) return true;
  if (!kb.context) return false;
  kb.document = kb.context->LoadDocumentFromMemory(BuildDocument(), "[document from memory]");
  return kb.document != nullptr;
}

// --- Text fields ---

void Blur() {
  if (Rml::Element* target = kb.target.get()) target->Blur();
}

void SendKeyTap(Rml::Input::KeyIdentifier key) {
  kb.context->ProcessKeyDown(key, 0);
  kb.context->ProcessKeyUp(key, 0);
}

void Type(const std::string& text) {
  if (!text.empty()) kb.context->ProcessTextInput(text);
}

// Leaving the symbols page does not change shift.
void ToggleShiftOrLetters() {
  if (kb.symbols) kb.symbols = false;
  else kb.shift = !kb.shift;
  controllerKeyboardRelabel();
}

// --- Navigation ---

void Move(int dx, int dy) {
  // Both axes wrap, and the added 10 or 5 keeps the remainder from going negative: up from key 3
  // gives row (0 - 1 + 5) % 5 = 4, so key 43. When both are set, dx wins.
  int row = kb.selected / 10, column = kb.selected % 10;
  if (dx) column = (column + dx + 10) % 10;
  else row = (row + dy + 5) % 5;
  kb.selected = row * 10 + column;
  controllerKeyboardRelabel();
}

// Counting pushed as well as held catches a press that is no longer held in the same step.
bool On(const ControllerState& s, int b) { return s.held[b] || s.pushed[b]; }

// Moves once when the direction changes, again after 0.4 seconds and then every 0.09 while it is
// held: a push at 10.0 moves at 10.0, then at 10.4 and 10.49 at the earliest. The stick is read
// only when the D-pad gives no direction.
void Navigate(const ControllerState& s) {
  int dx = (On(s, kDpadRight) ? 1 : 0) - (On(s, kDpadLeft) ? 1 : 0);
  int dy = (On(s, kDpadDown) ? 1 : 0) - (On(s, kDpadUp) ? 1 : 0);
  if (dx == 0 && dy == 0) {
    const float x = std::isfinite(s.left_x) ? s.left_x : 0, y = std::isfinite(s.left_y) ? s.left_y : 0;
    // The larger axis decides and must pass 0.55, so a diagonal gives one direction: (0.7, 0.6) is
    // right. Stick y grows upwards while rows grow downwards, hence the flipped sign below.
    if (std::fabs(x) > kStickMove && std::fabs(x) > std::fabs(y)) dx = x > 0 ? 1 : -1;
    else if (std::fabs(y) > kStickMove) dy = y > 0 ? -1 : 1;
  }
  // 1 and -1 stand for right and left, 2 and -2 for down and up, so no two directions share a
  // code.
  const int code = dx ? dx : 2 * dy;
  const double now = OV::Time.app_time;
  const bool dpad_pushed = s.pushed[kDpadLeft] || s.pushed[kDpadRight] || s.pushed[kDpadDown] || s.pushed[kDpadUp];
  // A fresh D-pad push moves even when the code is unchanged, so quick taps are not held back by
  // the repeat timer.
  if (dpad_pushed || code != kb.repeat_code) {
    kb.repeat_code = code;
    if (!code) return;
    Move(dx, dy);
    kb.next_repeat = now + kRepeatDelay;
    return;
  }
  if (!code) return;
  if (now < kb.next_repeat) return;
  // Counted from now, so a long frame causes one late move and not a burst.
  kb.next_repeat = now + kRepeatInterval;
  Move(dx, dy);
}

void Press() {
  switch (kb.selected) {
    case kKeyShift: ToggleShiftOrLetters(); return;
    case kKeyDelete: SendKeyTap(Rml::Input::KI_BACK); return;
    case kKeyLeft: SendKeyTap(Rml::Input::KI_LEFT); return;
    case kKeyRight: SendKeyTap(Rml::Input::KI_RIGHT); return;
    case kKeyEnter: controllerKeyboardFinish(); return;
    case kKeyClose:
      // Blur comes first because hiding clears the target it needs.
      Blur();
      controllerKeyboardHide();
      return;
    default: Type(controllerKeyboardKeyText(kb.selected)); return;
  }
}

// --- Labels ---


std::string Label(int key) {
  if (key < 40 || kRow4Text[key - 40]) return controllerKeyboardKeyText(key);
  // On the symbols page this key leads back to the letters, so it is labelled that way there.
  if (key == kKeyShift && kb.symbols) return i18n::Tr("launcher.controller_keyboard.letters");
  return i18n::Tr(kRow4Labels[key - 40]);
}

}  // namespace

// --- Text fields ---

bool controllerKeyboardAccepts(Rml::Element* e) {
  if (!e || e->HasAttribute("disabled") || e->HasAttribute("readonly")) return false;
  if (!Rml::IsTextFieldElement(*e)) return false;
  Rml::ElementDocument* document = e->GetOwnerDocument();
  return document && document->IsShown() && !e->IsDisplayNone();
}

// --- The frame step ---

bool controllerKeyboardStep(Rml::Context* context, const ControllerState& s, bool active) {
  // The document belongs to the old context, so it is closed before the new one is stored.
  if (context != kb.context) {
    controllerKeyboardClose();
    kb.context = context;
  }
  Rml::Element* focus = nullptr;
  if (context && active && s.app_active && s.ready && s.device_index >= 0) focus = context->GetFocusElement();
  if (!controllerKeyboardAccepts(focus)) {
    controllerKeyboardHide();
    return false;
  }
  // A new field or another pad restarts the keyboard unarmed and on unshifted letters. When the
  // document cannot be loaded none of this has been stored yet, so the next frame tries again.
  if (focus != kb.target.get() || s.device_index != kb.device_index || s.device_id != kb.device_id) {
    if (!EnsureDocument()) return false;
    kb.device_index = s.device_index;
    kb.armed = false;
    kb.repeat_code = 0;
    kb.target = focus->GetObserverPtr();
    kb.symbols = kb.shift = false;
    controllerKeyboardRelabel();
    // FocusFlag::None leaves the focus on the field, which has to receive the typed text.
    kb.document->Show(Rml::ModalFlag::None, Rml::FocusFlag::None, Rml::ScrollFlag::Auto);
    kb.device_id = s.device_id;
  }
  kb.document->PullToFront();

  // Waits for a frame with the pad idle, so that the press that focused the field is not also
  // taken as a key. Returning true still reports the keyboard as in use.
  if (!kb.armed) {
    bool pushed = false;
    for (int b = 0; b < kPadButtons; ++b) pushed = pushed || s.pushed[b];
    kb.armed = s.idle && !pushed;
    return true;
  }
  if (s.pushed[kButtonB]) {
    Blur();
    controllerKeyboardHide();
    return true;
  }
  if (s.pushed[kButtonStart]) {
    controllerKeyboardFinish();
    return true;
  }
  if (s.pushed[kButtonL1]) {
    kb.symbols = !kb.symbols;
    controllerKeyboardRelabel();
  }
  if (s.pushed[kButtonY]) ToggleShiftOrLetters();
  if (s.pushed[kButtonX]) SendKeyTap(Rml::Input::KI_BACK);
  // Moving comes before the press, so a direction and A in the same frame act on the key just
  // reached.
  Navigate(s);
  if (s.pushed[kButtonA]) Press();
  return true;
}

// --- Closing and finishing ---

void controllerKeyboardHide() {
  HideDocument();
  Reset();
}

void controllerKeyboardClose() {
  HideDocument();
  if (kb.document) kb.document->Close();
  kb.document = nullptr;
  Reset();
}

void controllerKeyboardFinish() {
  if (!kb.context) return;
  SendKeyTap(Rml::Input::KI_RETURN);
  // Return may run page code that moves the focus or removes the field, so the target is read only
  // now, through its observer pointer, and blurred only if it still has the focus.
  Rml::Element* target = kb.target.get();
  if (target && kb.context->GetFocusElement() == target) target->Blur();
  controllerKeyboardHide();
}

// --- Labels and key texts ---

std::string controllerKeyboardKeyText(int key) {
  if (key < 0 || key >= kKeyboardKeys) return "";
  if (key >= 40) return kRow4Text[key - 40] ? kRow4Text[key - 40] : "";
  const int row = key / 10, column = key % 10;
  if (kb.symbols) return std::string(1, kSymbolRows[row][column]);
  char c = kLetterRows[row][column];
  if (!kb.shift) return std::string(1, c);
  if (c >= 'a' && c <= 'z') return std::string(1, char(c - 'a' + 'A'));
  // kShiftedDigits lines up with the digit row by column: the 2 in column 1 becomes @.
  if (row == 0) return std::string(1, kShiftedDigits[column]);
  switch (c) {
    case '\'': return "\"";
    case '.': return ">";
    case ',': return "<";
    case '-': return "+";
    default: return std::string(1, c);
  }
}

// Has to run after each change of selected, shift or symbols, since the document holds only copies
// made from them.
void controllerKeyboardRelabel() {
  if (!kb.document) return;
  if (Rml::Element* hint = kb.document->GetElementById("ck-hint")) {
    hint->SetInnerRML(Rml::EscapeRml(i18n::Tr("launcher.controller_keyboard.hint_select")) + "<br/>" +
                      Rml::EscapeRml(i18n::Tr(kb.symbols ? "launcher.controller_keyboard.hint_symbols"
                                                 : "launcher.controller_keyboard.hint_letters")) +
                      " | " + Rml::EscapeRml(i18n::Tr("launcher.controller_keyboard.hint_finish")));
  }
  for (int key = 0; key < kKeyboardKeys; ++key) {
    Rml::Element* e = kb.document->GetElementById("ck-" + std::to_string(key));
    if (!e) continue;
    // Escaping matters for the key texts themselves: a bare less-than sign or ampersand would be
    // read as markup.
    e->SetInnerRML(Rml::EscapeRml(Label(key)));
    e->SetClass("selected", key == kb.selected);
  }
}

Rml::ElementDocument* controllerKeyboardDocument() { return kb.document; }
bool controllerKeyboardShown() { return kb.document && kb.document->IsShown(); }
int controllerKeyboardSelected() { return kb.selected; }
bool controllerKeyboardShift() { return kb.shift; }
bool controllerKeyboardSymbols() { return kb.symbols; }

}  // namespace ivn::pad
