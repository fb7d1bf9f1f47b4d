// The engine's system interface for the document-UI library: the engine clock,
// the engine log with the library's prefixes, the cursor by name, the
// clipboard, the keyboard's text-input request and the double-click time.
#pragma once
#include "rml/system_interface.h"

namespace OV {

class OrvaneSystemInterface : public Rml::SystemInterface {
 public:
  double GetElapsedTime() override;
  int TranslateString(Rml::String& translated, const Rml::String& input) override;
  void JoinPath(Rml::String& translated_path, const Rml::String& document_path, const Rml::String& path) override;
  bool LogMessage(Rml::Log::Type type, const Rml::String& message) override;
  void SetMouseCursor(const Rml::String& cursor_name) override;
  void SetClipboardText(const Rml::String& text) override;
  void GetClipboardText(Rml::String& text) override;
  void ActivateKeyboard(Rml::Vector2f caret_position, float line_height) override;
  void DeactivateKeyboard() override;
  // The input layer's double-click time, so a double click here is one there.
  double GetDoubleClickTime() override;

  const Rml::String& cursorName() const { return cursor_; }

 private:
  Rml::String cursor_;
};

// The system cursor for a cursor name; null for a name without one.
void* CursorForName(const Rml::String& name);

}  // namespace OV
