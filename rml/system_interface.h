// What the application gives the library: time, translation, paths, the log,
// the cursor, the clipboard, the on-screen keyboard and the double click. The
// virtual slots keep this order.
#pragma once

#include "rml/log.h"
#include "rml/types.h"

namespace Rml {

class SystemInterface {
public:
  SystemInterface();
  virtual ~SystemInterface();

  // Seconds since the interface was made.
  virtual double GetElapsedTime();
  // Puts the text to show for input into translated; returns the number of
  // substitutions made (0: translated is the input unchanged).
  virtual int TranslateString(String& translated, const String& input);
  // A path with a colon before its first slash ("icon:...") is returned as it
  // stands; any other is joined to the folder of the document's path.
  virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
  virtual bool LogMessage(Log::Type type, const String& message);
  virtual void SetMouseCursor(const String& cursor_name);
  virtual void SetClipboardText(const String& text);
  virtual void GetClipboardText(String& text);
  virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
  virtual void DeactivateKeyboard();
  // Two presses of the same button on the same element make a double click
  // when the second comes within this many seconds of the first and this many
  // density-independent pixels from it.
  virtual double GetDoubleClickTime();
  virtual float GetDoubleClickDistance();

private:
  double start_;
};

}  // namespace Rml
