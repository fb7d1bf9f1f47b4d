/*
 * Answers the document library's requests to its surroundings by passing them to the engine's
 * clock, log, mouse, keyboard and clipboard. Text crosses the boundary in both directions, as
 * UTF-8 on the library's side and as engine strings on the other. The cursor is the one piece of
 * state kept: the library sets its name, and the backend reads that name back to choose a system
 * cursor.
 */
#include "launcher/ui/backend/orvane_system_interface.h"

#include <cmath>

#include "engine/file/log.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/misc/clipboard.h"
#include "engine/misc/time.h"
#include "launcher/ui/backend/rmlui_backend.h"
#include "platform/cursor.h"

namespace OV {

double OrvaneSystemInterface::GetElapsedTime() { return Time.currentTime(); }

double OrvaneSystemInterface::GetDoubleClickTime() { return Mouse.doubleClickTime(); }

int OrvaneSystemInterface::TranslateString(Rml::String& translated, const Rml::String& input) {
  translated = input;
  // Zero tells the library that no substitution was made in the copied text.
  return 0;
}

void OrvaneSystemInterface::JoinPath(Rml::String& translated_path, const Rml::String& document_path,
                                     const Rml::String& path) {
  // The library's own joining would treat a leading slash as relative to the document, so such
  // paths bypass it.
  if (!path.empty() && path.front() == '/') {
    translated_path = path;  // absolute file paths stay absolute
    return;
  }
  Rml::SystemInterface::JoinPath(translated_path, document_path, path);
}

bool OrvaneSystemInterface::LogMessage(Rml::Log::Type type, const Rml::String& message) {
  const char* prefix = type == Rml::Log::LT_ERROR || type == Rml::Log::LT_ASSERT ? "[RmlUi error] "
                       : type == Rml::Log::LT_WARNING                           ? "[RmlUi warn ] "
                                                                                : "[RmlUi] ";
  LogLine(DecodeUTF8((prefix + message).c_str()));
  // True lets the program continue; false would ask the library to break into the debugger.
  return true;
}

void OrvaneSystemInterface::SetMouseCursor(const Rml::String& cursor_name) {
  // Stored first, because ApplyCursor reads the name back through cursorName.
  cursor_ = cursor_name;
  RmlUiBackend::ApplyCursor();
}

void OrvaneSystemInterface::SetClipboardText(const Rml::String& text) {
  // The length is passed along so that the text's extent does not depend on a terminating zero.
  OV::SetClipboardText(DecodeUTF8(text.c_str(), int64_t(text.size())));
}

void OrvaneSystemInterface::GetClipboardText(Rml::String& text) {
  const Str8 utf8 = EncodeUTF8(OV::GetClipboardText());
  text.assign(utf8.text(), size_t(utf8.length()));
}

void OrvaneSystemInterface::ActivateKeyboard(Rml::Vector2f caret_position, float line_height) {
  Keyboard.setTextInput(true, VecI2(int(std::lround(caret_position.x)), int(std::lround(caret_position.y))),
                        int(std::lround(line_height)));
}

void OrvaneSystemInterface::DeactivateKeyboard() { Keyboard.setTextInput(false); }

void* CursorForName(const Rml::String& name) {
  using platform::CursorShape;
  struct Entry {
    const char* name;
    CursorShape shape;
  };
  static constexpr Entry Table[] = {
      {"pointer", CursorShape::PointingHand},        {"text", CursorShape::IBeam},
      {"crosshair", CursorShape::Crosshair},         {"move", CursorShape::OpenHand},
      {"ew-resize", CursorShape::ResizeLeftRight},   {"ns-resize", CursorShape::ResizeUpDown},
  };
  for (const Entry& e : Table)
    if (name == e.name) return platform::CursorSystemShape(e.shape);
  // ApplyCursor takes null as the sign to reset the mouse to its default cursor.
  return nullptr;
}

}  // namespace OV
